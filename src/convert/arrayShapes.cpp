// The shape a client's array of two or more dimensions takes in R: nested
// lists (the default, which existing code relies on) or an R array with
// dim, as the option QuillServer.arrays or the server being served asks.
#include <cstring>

#include "base/argumentRefusal.h"  // for refuseOption
#include "convert/converters.h"

namespace {

// The setting of the server whose arguments are being converted, or R
// NULL: then the option decides.
SEXP serverSetting = nullptr;

// Whether `setting` names a shape, which goes to *shape.
bool shapeNamed(SEXP setting, ArrayShape* shape) {
  if (TYPEOF(setting) != STRSXP || XLENGTH(setting) != 1 || STRING_ELT(setting, 0) == NA_STRING)
    return false;
  const char* name = CHAR(STRING_ELT(setting, 0));
  if (strcmp(name, "lists") == 0) *shape = ArrayShape::lists;
  else if (strcmp(name, "matrix") == 0) *shape = ArrayShape::matrix;
  else return false;
  return true;
}

}  // namespace

SEXP arrayShapeSetting() { return serverSetting == nullptr ? R_NilValue : serverSetting; }

void setArrayShapeSetting(SEXP setting) { serverSetting = setting == R_NilValue ? nullptr : setting; }

ArrayShape requestedArrayShape() {
  ArrayShape shape = ArrayShape::lists;
  if (serverSetting != nullptr) {
    if (!shapeNamed(serverSetting, &shape)) Rf_error("A server's `arrays` must be \"lists\" or \"matrix\"");
    return shape;
  }
  static SEXP option = Rf_install("QuillServer.arrays");
  SEXP value = Rf_GetOption1(option);
  if (value != R_NilValue && !shapeNamed(value, &shape)) refuseOption("QuillServer.arrays");
  return shape;
}
