// What the platform layer can tell R about itself, for tests and users.
#include "base/RUtils.h"
#include "registration.h"

// Live BSTRs, SAFEARRAYs and heap blocks; NA where the platform keeps no counts.
extern "C" SEXP R_platformLiveCounts() {
  PlatformLiveCounts counts;
  bool known = platformLiveCounts(&counts);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, 3));
  REAL(result)[0] = known ? (double)counts.bstrs : NA_REAL;
  REAL(result)[1] = known ? (double)counts.safeArrays : NA_REAL;
  REAL(result)[2] = known ? (double)counts.heapBlocks : NA_REAL;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("bstrs"));
  SET_STRING_ELT(names, 1, Rf_mkChar("safeArrays"));
  SET_STRING_ELT(names, 2, Rf_mkChar("heapBlocks"));
  Rf_setAttrib(result, R_NamesSymbol, names);
  UNPROTECT(2);
  return result;
}

extern const R_CallMethodDef platformCallMethods[] = {
    QUILL_CALL(R_platformLiveCounts, 0),
    {nullptr, nullptr, 0},
};
