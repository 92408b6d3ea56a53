// Calls made exactly as a test says, lies included, as a careless or hostile
// client makes them: DISPPARAMS whose counts and arrays disagree, null
// out-pointers, name arrays that are not there. Every array is a heap block
// of exactly the elements given, so that the sanitizers see a read past it.
#include <cstring>

#include "base/trap.h"
#include "client/client.h"
#include "convert/converters.h"
#include "registration.h"

namespace {

bool named(SEXP names, const char* name) {
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return true;
  return false;
}

// What the callee finds in the result and the argument-error index before
// the call: a refusal must leave both as they were.
const LONG resultSentinel = 0x5EB7;
const UINT argErrSentinel = 0xDEAD;

UINT countFrom(SEXP counts, int at, R_xlen_t actual) {
  int given = INTEGER(counts)[at];
  return given == NA_INTEGER ? (UINT)actual : (UINT)given;
}

}  // namespace

// One Invoke of obj: args (R values, converted as arguments are, in rgvarg
// order), the named identifiers `named`, and counts = c(cArgs, cNamedArgs)
// (NA for the lengths given). `nulls` names the pointers passed as null
// ("params", "rgvarg", "rgdispidNamedArgs", "pVarResult", "pExcepInfo",
// "puArgErr"). Gives the status, whether the result and the argument-error
// index were left alone, the result as an R-held VARIANT and the index.
extern "C" SEXP R_testRawInvoke(SEXP obj, SEXP dispid, SEXP kind, SEXP args, SEXP namedIds,
                                SEXP counts, SEXP nulls) {
  IDispatch* dispatch = static_cast<IDispatch*>(interfaceOf(obj));
  if (TYPEOF(args) != VECSXP || TYPEOF(namedIds) != INTSXP || TYPEOF(counts) != INTSXP ||
      XLENGTH(counts) != 2 || (nulls != R_NilValue && TYPEOF(nulls) != STRSXP))
    Rf_error("Give a list of arguments, integer identifiers, two counts and the null pointers' names");
  R_xlen_t nArgs = XLENGTH(args), nNamed = XLENGTH(namedIds);
  SEXP heldResult = PROTECT(makeRHeldVariant(allocHeapVariant()));
  VARIANT* result = rHeldVariant(heldResult);
  V_VT(result) = VT_I4;
  V_I4(result) = resultSentinel;

  VARIANT* rgvarg = new VARIANT[nArgs > 0 ? nArgs : 1];
  DISPID* rgdispid = new DISPID[nNamed > 0 ? nNamed : 1];
  R_xlen_t converted = 0;
  auto freeArrays = [&] {
    for (R_xlen_t i = 0; i < converted; ++i) VariantClear(&rgvarg[i]);
    delete[] rgvarg;
    delete[] rgdispid;
  };
  guardUnwind(
      [&] {
        for (; converted < nArgs; ++converted) {
          VariantInit(&rgvarg[converted]);
          convertArgumentToCOM(VECTOR_ELT(args, converted), &rgvarg[converted]);
        }
      },
      freeArrays);
  for (R_xlen_t i = 0; i < nNamed; ++i) rgdispid[i] = INTEGER(namedIds)[i];

  DISPPARAMS params = {named(nulls, "rgvarg") ? nullptr : rgvarg,
                       named(nulls, "rgdispidNamedArgs") ? nullptr : rgdispid,
                       countFrom(counts, 0, nArgs), countFrom(counts, 1, nNamed)};
  EXCEPINFO excep;
  memset(&excep, 0, sizeof excep);
  UINT argErr = argErrSentinel;
  HRESULT hr = dispatch->Invoke(
      (DISPID)Rf_asInteger(dispid), IID_NULL, LOCALE_USER_DEFAULT, (WORD)Rf_asInteger(kind),
      named(nulls, "params") ? nullptr : &params, named(nulls, "pVarResult") ? nullptr : result,
      named(nulls, "pExcepInfo") ? nullptr : &excep, named(nulls, "puArgErr") ? nullptr : &argErr);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  freeArrays();

  bool resultUntouched = V_VT(result) == VT_I4 && V_I4(result) == resultSentinel;
  SEXP status = PROTECT(Rf_ScalarReal(hr));
  SEXP untouched = PROTECT(Rf_ScalarLogical(resultUntouched));
  SEXP argErrUntouched = PROTECT(Rf_ScalarLogical(argErr == argErrSentinel));
  SEXP argErrValue = PROTECT(Rf_ScalarReal(argErr));
  SEXP answer = namedList({{"status", status},
                             {"resultUntouched", untouched},
                             {"result", heldResult},
                             {"argErrUntouched", argErrUntouched},
                             {"argErr", argErrValue}});
  UNPROTECT(5);
  return answer;
}

// One GetIDsOfNames of obj with `names` and cNames = `count` (NA for their
// number); `nulls` names the arrays passed as null ("rgszNames",
// "rgDispId"). Gives the status and the identifier slots, one per name,
// each -99 before the call.
extern "C" SEXP R_testRawIDs(SEXP obj, SEXP names, SEXP count, SEXP nulls) {
  IDispatch* dispatch = static_cast<IDispatch*>(interfaceOf(obj));
  if (TYPEOF(names) != STRSXP || (nulls != R_NilValue && TYPEOF(nulls) != STRSXP))
    Rf_error("Give the names as a character vector and the null arrays' names");
  R_xlen_t n = XLENGTH(names);
  UINT cNames = Rf_asInteger(count) == NA_INTEGER ? (UINT)n : (UINT)Rf_asInteger(count);
  // Narrowed while nothing is held: a conversion may raise an R error.
  const char** narrow = (const char**)R_alloc(n > 0 ? n : 1, sizeof(const char*));
  for (R_xlen_t i = 0; i < n; ++i) narrow[i] = narrowFromR(STRING_ELT(names, i));
  SEXP slots = PROTECT(Rf_allocVector(INTSXP, n));
  BSTR* wide = new BSTR[n > 0 ? n : 1];
  DISPID* ids = new DISPID[n > 0 ? n : 1];
  for (R_xlen_t i = 0; i < n; ++i) {
    wide[i] = narrowToBstr(narrow[i]);
    ids[i] = -99;
  }
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, named(nulls, "rgszNames") ? nullptr : wide, cNames,
                                       LOCALE_USER_DEFAULT, named(nulls, "rgDispId") ? nullptr : ids);
  for (R_xlen_t i = 0; i < n; ++i) SysFreeString(wide[i]);
  delete[] wide;
  for (R_xlen_t i = 0; i < n; ++i) INTEGER(slots)[i] = ids[i];
  delete[] ids;
  SEXP status = PROTECT(Rf_ScalarReal(hr));
  SEXP answer = namedList({{"status", status}, {"ids", slots}});
  UNPROTECT(2);
  return answer;
}

extern const R_CallMethodDef rawCallMethods[] = {
    QUILL_CALL(R_testRawInvoke, 7),
    QUILL_CALL(R_testRawIDs, 4),
    {nullptr, nullptr, 0},
};
