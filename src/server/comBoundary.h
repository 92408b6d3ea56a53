// What every COM entry point of a server object does around its R work.
#ifndef QUILL_COMBOUNDARY_H
#define QUILL_COMBOUNDARY_H

#include <string>

#include "base/trap.h"            // for runTrapped
#include "convert/converters.h" // for R_convertRObjectToDCOM

// The answer to a client whose call failed in R: DISP_E_EXCEPTION with the
// EXCEPINFO filled when the client passed one, E_FAIL when it did not.
HRESULT reportException(EXCEPINFO* excep, const char* source, const char* description,
                        SCODE scode = E_FAIL);

// Publishes error information on this thread, as the platform's clients
// read it after a failed call (GetErrorInfo). Raises no R error; false when
// no error object could be made.
bool publishErrorInfo(const char* source, const char* description);

// Fills a client's EXCEPINFO, when it passed one.
void fillExcepInfo(EXCEPINFO* excep, const char* source, const char* description, SCODE scode);

bool isCOMError(SEXP value);

// The answer to a client whose call ended in a "COMError" condition (one
// the R code returned or raised), or in another R error (condition R NULL,
// or any other condition, described by message). A "COMReturnValue" is
// DISP_E_MEMBERNOTFOUND and a dispatch-protocol code answers as itself,
// both without EXCEPINFO; any other code travels as the EXCEPINFO's scode
// of DISP_E_EXCEPTION, E_FAIL when the condition carries none.
HRESULT answerFailure(SEXP condition, const char* message, EXCEPINFO* excep, const char* source);

// Whether an R error ended a served call, and its message, for the call's
// failure lines.
struct RaisedError {
  bool raised = false;
  std::string message;
};

// The line that follows a call's failure line: the server (as `server`
// names it), the member (its name, "" when the server cannot tell, and its
// DISPID) and the R error's message, on one line.
void traceFailedCall(const std::string& server, const char* member, DISPID id, const std::string& message);

// Serves one call: evaluate(), run trapped, gives the R answer, which is
// converted into *var (when var is not null); a "COMError" answer or an R
// error gives answerFailure's answer instead, and *var is left alone.
// *raised (when given) says whether an R error ended it.
template <class Evaluate>
HRESULT answerCall(Evaluate&& evaluate, VARIANT* var, EXCEPINFO* excep, const char* source,
                   RaisedError* raised = nullptr) {
  VARIANT result;
  VariantInit(&result);
  std::string message;
  // The condition raised, or the "COMError" answered.
  SEXP failure = PROTECT(Rf_allocVector(VECSXP, 1));
  bool evaluated = runTrapped(
      [&] {
        SEXP value = PROTECT(evaluate());
        if (isCOMError(value))
          SET_VECTOR_ELT(failure, 0, value);
        else if (var != nullptr)
          R_convertRObjectToDCOM(value, &result);
        UNPROTECT(1);
      },
      &message, failure, IsolatedWarnings::logged);
  if (raised != nullptr) {
    raised->raised = !evaluated;
    if (!evaluated) raised->message = message;
  }
  HRESULT answer = S_OK;
  if (!evaluated || VECTOR_ELT(failure, 0) != R_NilValue) {
    VariantClear(&result);
    answer = answerFailure(VECTOR_ELT(failure, 0), message.c_str(), excep, source);
  } else if (var != nullptr) {
    *var = result;
  }
  UNPROTECT(1);
  return answer;
}

#endif
