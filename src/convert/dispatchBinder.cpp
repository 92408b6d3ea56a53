#include "convert/dispatchBinder.h"

namespace {

bool isPut(WORD method) { return (method & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

bool takenByName(const DISPPARAMS* parms, R_xlen_t parameter) {
  for (UINT i = 0; i < parms->cNamedArgs; ++i)
    if (parms->rgdispidNamedArgs[i] == parameter) return true;
  return false;
}

// The first place from `from` on that no named argument takes.
R_xlen_t freePlace(const DISPPARAMS* parms, R_xlen_t from) {
  while (takenByName(parms, from)) ++from;
  return from;
}

// The first parameter from `from` on that takes a positional argument, as
// R matches them: before "..." and not taken by a named one; -1 when none.
R_xlen_t freeParameter(const DISPPARAMS* parms, const ArgumentBinding& binding, R_xlen_t from) {
  R_xlen_t f = freePlace(parms, from);
  return f < binding.positionalParameters ? f : -1;
}

// Argument k of rgvarg into cell, named for its messages by its place in
// the client's call, where the stored order is the other way round.
void convertInto(SEXP cell, DISPPARAMS* parms, UINT k, R_xlen_t parameter, const ArgumentBinding& binding) {
  setConversionSite((int)(parms->cArgs - k));
  SETCAR(cell, binding.convert(&parms->rgvarg[k], parameter, binding));
}

void storedArguments(SEXP cell, DISPPARAMS* parms, const ArgumentBinding& binding) {
  for (UINT k = 0; k < parms->cArgs; ++k, cell = CDR(cell)) convertInto(cell, parms, k, -1, binding);
}

void taggedArguments(SEXP cell, DISPPARAMS* parms, const ArgumentBinding& binding) {
  UINT cArgs = parms->cArgs;
  UINT cNamed = parms->cNamedArgs;
  R_xlen_t parameter = freeParameter(parms, binding, 0);
  for (UINT j = 0; j < cArgs - cNamed; ++j, cell = CDR(cell)) {
    convertInto(cell, parms, cArgs - 1 - j, parameter, binding);
    if (parameter >= 0) parameter = freeParameter(parms, binding, parameter + 1);
  }
  // The named ones follow the positional ones in the client's call, stored
  // last first.
  for (UINT i = 0; i < cNamed; ++i, cell = CDR(cell)) {
    DISPID at = parms->rgdispidNamedArgs[i];
    convertInto(cell, parms, i, at, binding);
    SET_TAG(cell, Rf_installChar(STRING_ELT(binding.names, at)));
  }
}

// The number of places a placed call has: every named argument's, and
// those the positional ones fill, in order, around them.
R_xlen_t placeCount(const DISPPARAMS* parms) {
  R_xlen_t places = 0;
  for (UINT i = 0; i < parms->cNamedArgs; ++i)
    if ((R_xlen_t)parms->rgdispidNamedArgs[i] + 1 > places) places = parms->rgdispidNamedArgs[i] + 1;
  R_xlen_t place = -1;
  for (UINT j = 0; j < parms->cArgs - parms->cNamedArgs; ++j) place = freePlace(parms, place + 1);
  return place + 1 > places ? place + 1 : places;
}

// Positional arguments take the places no named one takes, as R matches a
// tagged call, so that a parameter named and given by position loses neither.
void placedArguments(SEXP cells, DISPPARAMS* parms, const ArgumentBinding& binding) {
  UINT cArgs = parms->cArgs;
  UINT positional = cArgs - parms->cNamedArgs;
  for (SEXP cell = cells; cell != R_NilValue; cell = CDR(cell)) SETCAR(cell, R_MissingArg);
  R_xlen_t place = -1;
  for (UINT j = 0; j < positional; ++j) {
    place = freePlace(parms, place + 1);
    convertInto(Rf_nthcdr(cells, place), parms, cArgs - 1 - j, place < binding.parameters ? place : -1, binding);
  }
  for (UINT i = 0; i < parms->cNamedArgs; ++i) {
    DISPID at = parms->rgdispidNamedArgs[i];
    convertInto(Rf_nthcdr(cells, at), parms, i, at, binding);
  }
}

R_xlen_t argumentCells(const DISPPARAMS* parms, const ArgumentBinding& binding) {
  if (binding.order == ArgumentOrder::client && binding.named == NamedArguments::placed) return placeCount(parms);
  return parms->cArgs;
}

}  // namespace

HRESULT refusedParams(WORD method, const DISPPARAMS* parms, UINT* argNumErr) {
  if (parms == nullptr) return E_INVALIDARG;
  if ((parms->cArgs > 0 && parms->rgvarg == nullptr) ||
      (parms->cNamedArgs > 0 && parms->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  if (parms->cNamedArgs > parms->cArgs) return DISP_E_BADPARAMCOUNT;
  if (isPut(method) && parms->cNamedArgs > 0 && parms->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
    if (argNumErr != nullptr) *argNumErr = 0;
    return DISP_E_PARAMNOTFOUND;
  }
  return S_OK;
}

SEXP numberReferenceArgument(VARIANT* var, R_xlen_t, const ArgumentBinding&) {
  return convertArgumentToR(var, ByReference::numbers);
}

SEXP everyReferenceArgument(VARIANT* var, R_xlen_t, const ArgumentBinding&) {
  return convertArgumentToR(var, ByReference::every);
}

HRESULT refusedArguments(const DISPPARAMS* parms, const ArgumentBinding& binding) {
  if (binding.order == ArgumentOrder::stored) return S_OK;
  for (UINT i = 0; i < parms->cNamedArgs; ++i) {
    DISPID at = parms->rgdispidNamedArgs[i];
    if (at < 0 || at >= binding.parameters) return DISP_E_PARAMNOTFOUND;
  }
  if (binding.variadic) return S_OK;
  UINT positional = parms->cArgs - parms->cNamedArgs;
  R_xlen_t parameter = freeParameter(parms, binding, 0);
  for (UINT j = 0; j < positional; ++j) {
    if (parameter < 0) return DISP_E_BADPARAMCOUNT;
    parameter = freeParameter(parms, binding, parameter + 1);
  }
  return S_OK;
}

SEXP boundCall(SEXP head, SEXP leading, DISPPARAMS* parms, const ArgumentBinding& binding) {
  R_xlen_t lead = leading == nullptr ? 0 : 1;
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 1 + lead + argumentCells(parms, binding)));
  SETCAR(call, head);
  SEXP cells = CDR(call);
  if (lead) {
    SETCAR(cells, leading);
    cells = CDR(cells);
  }
  if (binding.order == ArgumentOrder::stored)
    storedArguments(cells, parms, binding);
  else if (binding.named == NamedArguments::tagged)
    taggedArguments(cells, parms, binding);
  else
    placedArguments(cells, parms, binding);
  setConversionSite(conversionOfValue);
  UNPROTECT(1);
  return call;
}

SEXP boundArgumentList(DISPPARAMS* parms, const ArgumentBinding& binding) {
  UINT cArgs = parms->cArgs;
  SEXP args = PROTECT(Rf_allocVector(VECSXP, cArgs));
  for (UINT k = 0; k < cArgs; ++k) {
    setConversionSite((int)(cArgs - k));
    SET_VECTOR_ELT(args, k, binding.convert(&parms->rgvarg[k], -1, binding));
  }
  setConversionSite(conversionOfValue);
  UNPROTECT(1);
  return args;
}
