// The generic path from a dispatch call to an R call: names are positions
// among R names, and an Invoke is one evaluated call with the client's
// arguments, converted, in the order the client stored them.
#include <cstring>

#include "RCOMObject.h"
#include "comBoundary.h"
#include "errorLog.h"
#include "memberNames.h"

int RCOMObject::getCallLength(DISPPARAMS* parms) { return (int)parms->cArgs + 1; }

SEXP RCOMObject::getCallExpression(SEXP func, DISPPARAMS* parms, DISPID, WORD, SEXP* ptr) {
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, getCallLength(parms)));
  SETCAR(call, func);
  *ptr = CDR(call);
  UNPROTECT(1);
  return call;
}

HRESULT RCOMObject::callRFunc(SEXP func, DISPID id, REFIID, LCID, WORD method, DISPPARAMS* parms,
                              VARIANT* var, EXCEPINFO* excep, UINT*) {
  CallReferenceScope references;
  return answerCall(
      [&] {
        SEXP ptr = R_NilValue;
        SEXP call = PROTECT(getCallExpression(func, parms, id, method, &ptr));
        for (UINT i = 0; i < parms->cArgs; ++i, ptr = CDR(ptr))
          SETCAR(ptr, convertToR(parms->rgvarg[i]));
        SEXP value = Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1);
        return value;
      },
      var, excep, sourceName());
}

HRESULT RCOMObject::findMember(SEXP names, LPOLESTR* name, DISPID* id) {
  char buf[memberNameBufferSize];
  // A name whose narrow form does not fit the buffer is not one of ours.
  if (!narrowMemberName(name[0], buf)) return S_FALSE;
  // Only a name beyond ASCII needs R, which may fail.
  if (isAscii(buf)) return lookupRName(names, buf, id);
  HRESULT found = S_FALSE;
  runTrapped([&] { found = lookupRName(names, buf, id); });
  return found;
}

HRESULT RCOMObject::lookupRName(SEXP names, const char* str, DISPID* id) {
  traceParts({"Looking for method '", str, "'\n"});
  R_xlen_t at = findNarrowName(names, str);
  if (at >= 0) {
    *id = (DISPID)at;
    traceParts({"Method id for ", str, " = ", (int)*id, "\n"});
    return S_OK;
  }
  traceTextString("Couldn't find method ", str, TraceKind::failure);
  return S_FALSE;
}

int RCOMS4Object::getCallLength(DISPPARAMS* parms) { return RCOMObject::getCallLength(parms) + 1; }

SEXP RCOMS4Object::getCallExpression(SEXP func, DISPPARAMS* parms, DISPID id, WORD method,
                                     SEXP* ptr) {
  SEXP call = PROTECT(RCOMObject::getCallExpression(func, parms, id, method, ptr));
  SETCAR(*ptr, m_firstArg);
  *ptr = CDR(*ptr);
  UNPROTECT(1);
  return call;
}
