// The definition-list server: its R invoke and name-lookup functions decide
// everything; this class carries values across.
#include "base/transientMemory.h"  // for RTransientMemory
#include "log/errorLog.h"
#include "server/RCOMObject.h"
#include "server/comBoundary.h"
#include "server/comObjectDispatch.h"
#include "server/invokeCall.h"
#include "server/memberNames.h"

HRESULT RCOMSObject::memberIDs(REFIID, LPOLESTR* name, UINT cNames, LCID, DISPID* id) {
  if (SEXP table = memberTableOf(obj)) return memberTableIDs(table, name, cNames, id);
  RTransientMemory transient;
  for (UINT i = 0; i < cNames; ++i) id[i] = DISPID_UNKNOWN;

  bool allFound = false;
  std::string failure;
  bool evaluated = runTrapped([&] {
    SEXP call = PROTECT(Rf_lang2(VECTOR_ELT(obj, 1), asRStringVector(name, cNames)));
    SEXP ids = PROTECT(Rf_eval(call, R_GlobalEnv));
    if (TYPEOF(ids) == REALSXP) ids = Rf_coerceVector(ids, INTSXP);
    UNPROTECT(1);
    PROTECT(ids);
    if (TYPEOF(ids) == INTSXP && XLENGTH(ids) >= (R_xlen_t)cNames) {
      allFound = true;
      for (UINT i = 0; i < cNames; ++i) {
        int value = INTEGER(ids)[i];
        if (value == NA_INTEGER || value == DISPID_UNKNOWN) {
          allFound = false;
        } else {
          id[i] = value;
        }
      }
    }
    UNPROTECT(2);
  }, &failure, nullptr, IsolatedWarnings::logged);
  if (!evaluated)
    traceParts({"<RCOMSObject::GetIDsOfNames> lookup failed: ", failure.c_str(), "\n"},
               TraceKind::failure);
  else if (!allFound)
    logUnknownNames(name, cNames, id);
  return evaluated && allFound ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT RCOMSObject::invokeMember(DISPID id, REFIID, LCID, WORD method, DISPPARAMS* parms,
                                  VARIANT* var, EXCEPINFO* excep, UINT*) {
  traceText("About to call RCOMSObject::Invoke\n");
  RTransientMemory transient;
  CallReferenceScope references(parms);
  RaisedError raised;
  HRESULT answer;
  SEXP table = memberTableOf(obj);
  if (table != nullptr) {
    answer = memberTableInvoke(table, id, method, parms, var, excep, sourceName(), &raised);
  } else {
    answer = answerCall(
        [&] {
          SEXP call = PROTECT(invokeCall(VECTOR_ELT(obj, 0), id, method, parms));
          SEXP value = Rf_eval(call, R_GlobalEnv);
          UNPROTECT(1);
          return value;
        },
        var, excep, sourceName(), &raised);
  }
  if (raised.raised) {
    traceText("<RCOMSObject::Invoke> failed\n", TraceKind::failure);
    traceFailedCall(logLabel(), table != nullptr ? memberTableName(table, id).c_str() : "", id, raised.message);
  }
  return answer;
}

void RCOMSObject::destroy() {
  // The destroy function is optional: a two-element list or an R NULL third element means there is
  // nothing to run.
  if (Rf_length(obj) <= 2 || VECTOR_ELT(obj, 2) == R_NilValue) return;
  RTransientMemory transient;
  runTrapped([&] {
    SEXP call = PROTECT(Rf_lang1(VECTOR_ELT(obj, 2)));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(1);
  }, nullptr, nullptr, IsolatedWarnings::logged);
}
