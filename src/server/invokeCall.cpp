// The call a definition list's invoke function receives for a client's
// Invoke, shared by the definition-list server and comObject()'s default
// member.
#include "server/invokeCall.h"

#include "convert/converters.h"  // for convertArgumentToR and setConversionSite

namespace {

SEXP callKindFlags(WORD method) {
  SEXP flags = Rf_allocVector(LGLSXP, 4);
  for (int bit = 0; bit < 4; ++bit) LOGICAL(flags)[bit] = (method >> bit) & 1;
  return flags;
}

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
  if (cArgs > 0) {
    SEXP args = Rf_allocVector(VECSXP, cArgs);
    SETCAR(cell, args);
    for (UINT i = 0; i < cArgs; ++i) {
      // The client's order is the other way round.
      setConversionSite((int)(cArgs - i));
      SET_VECTOR_ELT(args, i, convertArgumentToR(&parms->rgvarg[i], ByReference::every));
    }
    setConversionSite(conversionOfValue);
  }
  cell = CDR(cell);
  if (cNamed > 0) {
    SEXP named = Rf_allocVector(INTSXP, cNamed);
    SETCAR(cell, named);
    for (UINT i = 0; i < cNamed; ++i) INTEGER(named)[i] = parms->rgdispidNamedArgs[i];
  }
  UNPROTECT(1);
  return call;
}
