#include "base/notices.h"

#include <cstdarg>
#include <cstdio>

#include "base/RUtils.h"
#include "base/trap.h"

namespace {

enum class Logging { whenUnseen, always };

void vnotice(NoticeKind kind, const char* conditionClass, Logging logging, const char* format,
             va_list args) {
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  bool seen = rCallerInView();
  if (!seen || logging == Logging::always) traceText(text, TraceKind::failure);
  if (!seen) return;
  SEXP line = PROTECT(Rf_mkString(text));
  SEXP klass = PROTECT(Rf_mkString(conditionClass));
  SEXP warn = PROTECT(Rf_ScalarLogical(kind == NoticeKind::warning));
  SEXP call = PROTECT(Rf_lang4(Rf_install("signalNotice"), line, klass, warn));
  Rf_eval(call, packageNamespace());
  UNPROTECT(4);
}

}  // namespace

void notice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vnotice(kind, conditionClass, Logging::whenUnseen, format, args);
  va_end(args);
}

void loggedNotice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vnotice(kind, conditionClass, Logging::always, format, args);
  va_end(args);
}
