#include "base/argumentRefusal.h"

SEXP quotedCallerCall() {
  // Evaluated from the native step itself, so that the frame above
  // verbCall()'s is the exported function's.
  SEXP ask = PROTECT(Rf_lang1(Rf_install("verbCall")));
  SEXP call = PROTECT(Rf_eval(ask, packageNamespace()));
  SEXP quoted = Rf_lang2(Rf_install("quote"), call);
  UNPROTECT(2);
  return quoted;
}

void refuseCallerArgument(const char* arg, const char* problem, const char* conditionClass) {
  SEXP callerCall = PROTECT(quotedCallerCall());
  SEXP argName = PROTECT(Rf_mkString(arg));
  SEXP text = PROTECT(Rf_mkString(problem));
  SEXP refusal = PROTECT(Rf_lang4(Rf_install("argumentError"), argName, text, callerCall));
  if (conditionClass != nullptr) {
    SEXP className = PROTECT(Rf_mkString(conditionClass));
    SEXP last = PROTECT(Rf_cons(className, R_NilValue));
    SET_TAG(last, Rf_install("class"));
    SETCDR(CDR(CDDR(refusal)), last);
    UNPROTECT(2);
  }
  Rf_eval(refusal, packageNamespace());
  UNPROTECT(4);
  // argumentError() does not return; one replaced by a version that does
  // still ends the step.
  Rf_error("`%s` %s", arg, problem);
}

void refuseOption(const char* option) {
  SEXP name = PROTECT(Rf_mkString(option));
  SEXP refusal = PROTECT(Rf_lang2(Rf_install("optionError"), name));
  Rf_eval(refusal, packageNamespace());
  UNPROTECT(2);
  Rf_error("The option %s has a value it does not allow", option);
}
