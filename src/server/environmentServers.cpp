// Servers whose members are R functions addressed by position: the list an
// environment server's generator made, or a vector of function names.
#include "base/transientMemory.h"  // for RTransientMemory
#include "log/errorLog.h"
#include "server/RCOMObject.h"
#include "server/comBoundary.h"

namespace {

// An empty list passes, so a generator may serve no members at all; NULL does not, since its type
// is not that of a list.
bool isListOfFunctions(SEXP value) {
  if (TYPEOF(value) != VECSXP) return false;
  for (R_xlen_t i = 0; i < XLENGTH(value); ++i)
    if (!Rf_isFunction(VECTOR_ELT(value, i))) return false;
  return true;
}

// The answer of a server whose functions take their arguments by position:
// the member's identifier as found, and no argument name is one it knows.
HRESULT positionalMemberIDs(HRESULT memberFound, UINT cNames, DISPID* id) {
  // The slots are filled even when the answer is a failure. For a member found at 2 and asked for
  // with two argument names, id becomes 2, DISPID_UNKNOWN, DISPID_UNKNOWN and the status is
  // DISP_E_UNKNOWNNAME.
  if (memberFound != S_OK) id[0] = DISPID_UNKNOWN;
  for (UINT i = 1; i < cNames; ++i) id[i] = DISPID_UNKNOWN;
  return memberFound == S_OK && cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

}  // namespace

RCOMEnvironmentObject::RCOMEnvironmentObject(SEXP def, std::string* failure) : RCOMObject() {
  traceText("[RCOMEnvironment]\n");
  // A protected box: after the body returns, the trap's own R code runs and
  // may collect what only a C variable holds.
  SEXP box = PROTECT(Rf_allocVector(VECSXP, 1));
  // The result leaves the lambda through the box, which keeps it reachable until setObject() has
  // been given it. If the generator fails, the box still holds NULL, so the evaluated flag is
  // tested before the list is judged.
  bool evaluated = runTrapped(
      [&] {
        if (!R_has_slot(def, Rf_install("generator")))
          Rf_error("The definition of an environment server has no generator slot");
        SEXP call = PROTECT(Rf_lang1(R_do_slot(def, Rf_install("generator"))));
        SET_VECTOR_ELT(box, 0, Rf_eval(call, R_GlobalEnv));
        UNPROTECT(1);
      },
      failure);
  SEXP generated = VECTOR_ELT(box, 0);
  if (!evaluated)
    failure->insert(0, "The generator of an environment server failed: ");
  else if (!isListOfFunctions(generated))
    failure->assign("The generator of an environment server must return a list of functions");
  else
    setObject(generated);
  UNPROTECT(1);
  traceText("[end RCOMEnvironment]\n");
}

HRESULT RCOMEnvironmentObject::memberIDs(REFIID, LPOLESTR* name, UINT cNames, LCID, DISPID* id) {
  RTransientMemory transient;
  traceLine("[RCOMEnvironment::GetIDsOfNames] %p\n", (void*)obj);
  return positionalMemberIDs(findMember(Rf_getAttrib(obj, R_NamesSymbol), name, id), cNames, id);
}

HRESULT RCOMEnvironmentObject::invokeMember(DISPID id, REFIID refId, LCID locale, WORD method,
                                            DISPPARAMS* parms, VARIANT* var, EXCEPINFO* excep,
                                            UINT* argNumErr) {
  R_xlen_t at = (R_xlen_t)id - firstPositionalID;
  if (at < 0 || at >= Rf_xlength(obj)) return DISP_E_MEMBERNOTFOUND;
  RTransientMemory transient;
  return callRFunc(VECTOR_ELT(obj, at), id, refId, locale, method, parms, var, excep, argNumErr);
}

HRESULT RCOMFunctionsObject::memberIDs(REFIID, LPOLESTR* name, UINT cNames, LCID, DISPID* id) {
  RTransientMemory transient;
  return positionalMemberIDs(findMember(obj, name, id), cNames, id);
}

HRESULT RCOMFunctionsObject::invokeMember(DISPID id, REFIID refId, LCID locale, WORD method,
                                          DISPPARAMS* parms, VARIANT* var, EXCEPINFO* excep,
                                          UINT* argNumErr) {
  R_xlen_t at = (R_xlen_t)id - firstPositionalID;
  if (at < 0 || at >= Rf_xlength(obj) || STRING_ELT(obj, at) == NA_STRING)
    return DISP_E_MEMBERNOTFOUND;
  RTransientMemory transient;
  SEXP function = R_NilValue;
  if (!runTrapped([&] { function = Rf_installTrChar(STRING_ELT(obj, at)); }))
    return DISP_E_MEMBERNOTFOUND;
  return callRFunc(function, id, refId, locale, method, parms, var, excep, argNumErr);
}

RCOMS4Object::RCOMS4Object(SEXP genericNames, SEXP firstArg)
    : RCOMFunctionsObject(genericNames), m_firstArg(firstArg) {}

void RCOMS4Object::destroy() { m_firstArg.release(); }
