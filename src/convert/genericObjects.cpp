// R values without a faithful VARIANT form (named lists, classed values,
// matrices) travel as new COM objects that the package's R code makes.
#include "base/callbacks.h"
#include "convert/converters.h"

// No need to attach the package first: its namespace is loaded (it loaded
// this library), and attaching would change a user's search path.
HRESULT createGenericCOMObject(SEXP obj, VARIANT* var) {
  int failed = 0;
  SEXP value = callPackage(Callback::createCOMObject, {obj}, &failed);
  if (failed) Rf_error("Can't create COM object");
  if (TYPEOF(value) != EXTPTRSXP) return S_FALSE;
  // The handle keeps the count it owns until R collects it; the VARIANT
  // gets one of its own.
  PROTECT(value);
  bool written = writeInterfaceVariant(value, var);
  UNPROTECT(1);
  return written ? S_OK : S_FALSE;
}
