#include "base/notices.h"

#include <cstdarg>
#include <cstdio>

#include "base/RUtils.h"
#include "base/callbacks.h"
#include "base/trap.h"

namespace {

void signalOrLog(NoticeKind kind, const char* conditionClass, bool quiet, const char* format,
                 va_list args) {
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  if (quiet || !rCallerInView()) traceText(text, TraceKind::failure);
  if (!rCallerInView()) return;
  SEXP line = PROTECT(Rf_mkString(text));
  SEXP klass = PROTECT(Rf_mkString(conditionClass));
  SEXP warn = PROTECT(Rf_ScalarLogical(kind == NoticeKind::warning));
  SEXP silent = PROTECT(Rf_ScalarLogical(quiet));
  callPackage(Callback::signalNotice, {line, klass, warn, silent});
  UNPROTECT(4);
}

}  // namespace

void notice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  signalOrLog(kind, conditionClass, false, format, args);
  va_end(args);
}

void conversionNotice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  signalOrLog(kind, conditionClass, true, format, args);
  va_end(args);
}
