#include "base/argumentRefusal.h"

#include "base/callbacks.h"

SEXP quotedCallerCall() {
  // Evaluated from the native step itself, so that the frame above
  // verbCall()'s is the exported function's.
  SEXP call = PROTECT(callPackage(Callback::verbCall, {}));
  SEXP quoted = Rf_lang2(Rf_install("quote"), call);
  UNPROTECT(1);
  return quoted;
}

void refuseCallerArgument(const char* arg, const char* problem, const char* conditionClass) {
  SEXP callerCall = PROTECT(quotedCallerCall());
  SEXP argName = PROTECT(Rf_mkString(arg));
  SEXP text = PROTECT(Rf_mkString(problem));
  if (conditionClass == nullptr) {
    callPackage(Callback::argumentError, {argName, text, callerCall});
  } else {
    SEXP className = PROTECT(Rf_mkString(conditionClass));
    callPackage(Callback::argumentError, {argName, text, callerCall, {"class", className}});
    UNPROTECT(1);
  }
  UNPROTECT(3);
  // argumentError() does not return; one replaced by a version that does
  // still ends the step.
  Rf_error("`%s` %s", arg, problem);
}

void refuseOption(const char* option) {
  SEXP name = PROTECT(Rf_mkString(option));
  callPackage(Callback::optionError, {name});
  UNPROTECT(1);
  // optionError() does not return; one replaced by a version that does
  // still ends the step.
  Rf_error("The option %s has a value it does not allow", option);
}
