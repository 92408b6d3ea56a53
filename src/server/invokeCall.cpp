// The call a definition list's invoke function receives for a client's
// Invoke, shared by the definition-list server and comObject()'s default
// member.
#include "server/invokeCall.h"

#include "convert/dispatchBinder.h"  // for boundArgumentList

namespace {

SEXP callKindFlags(WORD method) {
  SEXP flags = Rf_allocVector(LGLSXP, 4);
  for (int bit = 0; bit < 4; ++bit) LOGICAL(flags)[bit] = (method >> bit) & 1;
  return flags;
}

// invoke() gets every by-reference argument as a reference.
const ArgumentBinding storedReferences{ArgumentOrder::stored, everyReferenceArgument};

}  // namespace

SEXP invokeCall(SEXP invoke, DISPID id, WORD method, DISPPARAMS* parms) {
  UINT cArgs = parms->cArgs;
  UINT cNamed = parms->cNamedArgs;
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 5));
  SETCAR(call, invoke);
  SEXP cell = CDR(call);
  SETCAR(cell, Rf_ScalarInteger(id));
  cell = CDR(cell);
  SETCAR(cell, callKindFlags(method));
  cell = CDR(cell);
  if (cArgs > 0) SETCAR(cell, boundArgumentList(parms, storedReferences));
  cell = CDR(cell);
  if (cNamed > 0) {
    SEXP named = Rf_allocVector(INTSXP, cNamed);
    SETCAR(cell, named);
    for (UINT i = 0; i < cNamed; ++i) INTEGER(named)[i] = parms->rgdispidNamedArgs[i];
  }
  UNPROTECT(1);
  return call;
}
