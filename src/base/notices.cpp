/*
 * Formats a notice into a local buffer, then either logs it, when an isolated trap hides the R
 * caller, or evaluates signalNotice() in the package's namespace.
 */
#include "base/notices.h"

#include <cstdarg>
#include <cstdio>

#include "base/RUtils.h"
#include "base/trap.h"

void notice(NoticeKind kind, const char* conditionClass, const char* format, ...) {
  // Longer text is cut to 1023 bytes and a closing NUL.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!rCallerInView()) {
    traceText(text, TraceKind::failure);
    return;
  }
  SEXP line = PROTECT(Rf_mkString(text));
  SEXP klass = PROTECT(Rf_mkString(conditionClass));
  SEXP warn = PROTECT(Rf_ScalarLogical(kind == NoticeKind::warning));
  SEXP call = PROTECT(Rf_lang4(Rf_install("signalNotice"), line, klass, warn));
  Rf_eval(call, packageNamespace());
  UNPROTECT(4);
}
