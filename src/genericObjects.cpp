// R values without a faithful VARIANT form (named lists, classed values,
// matrices) travel as new COM objects that the package's R code makes.
#include "converters.h"

HRESULT createGenericCOMObject(SEXP obj, VARIANT* var) {
  SEXP quiet = PROTECT(Rf_ScalarLogical(TRUE));
  SEXP require = PROTECT(Rf_lang3(Rf_install("require"), Rf_install("QuillServer"), quiet));
  SET_TAG(CDDR(require), Rf_install("quiet"));
  int failed = 0;
  SEXP attached = R_tryEval(require, R_GlobalEnv, &failed);
  UNPROTECT(2);
  if (failed || Rf_asLogical(attached) == FALSE)
    Rf_error("Can't attach the QuillServer package needed to create a generic COM object");

  SEXP create = PROTECT(Rf_lang2(Rf_install("createCOMObject"), obj));
  SEXP value = R_tryEval(create, packageNamespace(), &failed);
  UNPROTECT(1);
  if (failed) Rf_error("Can't create COM object");
  if (TYPEOF(value) != EXTPTRSXP) return S_FALSE;
  // The handle keeps the count it owns until R collects it; the VARIANT
  // gets one of its own.
  PROTECT(value);
  bool written = writeInterfaceVariant(value, var);
  UNPROTECT(1);
  return written ? S_OK : S_FALSE;
}
