// The shape a client's array of two or more dimensions takes in R: nested
// lists (the default, which existing code relies on) or an R array with
// dim, as the option QuillServer.arrays or the server being served asks.
#include <cstring>

#include "convert/converters.h"

namespace {

// The setting of the server whose arguments are being converted, or R
// NULL: then the option decides.
SEXP serverSetting = nullptr;

ArrayShape shapeNamed(SEXP setting, const char* whose) {
  if (TYPEOF(setting) == STRSXP && XLENGTH(setting) == 1 && STRING_ELT(setting, 0) != NA_STRING) {
    const char* name = CHAR(STRING_ELT(setting, 0));
    if (strcmp(name, "lists") == 0) return ArrayShape::lists;
    if (strcmp(name, "matrix") == 0) return ArrayShape::matrix;
  }
  Rf_error("%s must be \"lists\" or \"matrix\"", whose);
}

}  // namespace

SEXP arrayShapeSetting() { return serverSetting == nullptr ? R_NilValue : serverSetting; }

void setArrayShapeSetting(SEXP setting) { serverSetting = setting == R_NilValue ? nullptr : setting; }

ArrayShape requestedArrayShape() {
  if (serverSetting != nullptr) return shapeNamed(serverSetting, "A server's `arrays`");
  static SEXP option = Rf_install("QuillServer.arrays");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return ArrayShape::lists;
  return shapeNamed(value, "The option QuillServer.arrays");
}
