// The R values that have no VARIANT form and that no COM object stands for:
// refused, so that a client never receives Empty in their place.
#include "base/callbacks.h"
#include "convert/converters.h"
#include "log/errorLog.h"

namespace {

// How messages name a value of obj's R type.
const char* rValueDescription(SEXP obj) {
  switch (TYPEOF(obj)) {
    case CPLXSXP:
      return "a complex vector";
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
      return "a function";
    case ENVSXP:
      return "an environment";
    case EXTPTRSXP:
      return "an external pointer";
    case SYMSXP:
      return "a symbol";
    case LANGSXP:
      return "a call";
    case EXPRSXP:
      return "an expression vector";
    case LISTSXP:
    case DOTSXP:
      return "a pairlist";
    case S4SXP:
      return "an S4 object";
    case WEAKREFSXP:
      return "a weak reference";
    default:
      return "an R value";
  }
}

}  // namespace

void refuseUnconvertible(SEXP obj) {
  char text[160];
  snprintf(text, sizeof text, "%s (R type \"%s\") cannot be sent to a client",
           rValueDescription(obj), Rf_type2char(TYPEOF(obj)));
  traceParts({text, "\n"}, TraceKind::failure);
  SEXP message = PROTECT(Rf_mkString(text));
  SEXP type = PROTECT(Rf_mkString(Rf_type2char(TYPEOF(obj))));
  callPackage(Callback::conversionError, {message, type});
  UNPROTECT(2);
  // conversionError() does not return; one replaced by a version that does
  // still ends the conversion.
  Rf_error("%s", text);
}
