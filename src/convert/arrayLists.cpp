// Nested lists that remember the array they came from: a client's array of
// two or more dimensions that reaches R as lists (the default shape) carries
// its extents in the attribute "arrayDims" (and its lower bounds other than
// 0 in "lbound"), so that, handed back with that shape, it goes back as an
// array of as many dimensions, not as arrays of arrays.
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/converters.h"
#include "convert/nesting.h"

namespace {

SEXP arrayDimsSymbol() {
  static SEXP symbol = Rf_install("arrayDims");
  return symbol;
}

// True when level (from numDims down to 1) of lists is a list of dims[level - 1]
// elements, each of which, above level 1, has the shape of the level below.
bool hasShape(SEXP lists, const int* dims, int level) {
  if (TYPEOF(lists) != VECSXP || XLENGTH(lists) != dims[level - 1]) return false;
  if (level == 1) return true;
  for (R_xlen_t i = 0; i < XLENGTH(lists); ++i)
    if (!hasShape(VECTOR_ELT(lists, i), dims, level - 1)) return false;
  return true;
}

// The element at offset k in the array's order (dimension 1 fastest): the
// last dimension picks from the outermost list.
SEXP elementAt(SEXP lists, const int* dims, int numDims, R_xlen_t k) {
  R_xlen_t stride = 1;
  for (int d = 0; d < numDims - 1; ++d) stride *= dims[d];
  SEXP element = lists;
  for (int d = numDims - 1; d >= 0; --d) {
    element = VECTOR_ELT(element, k / stride);
    k %= stride;
    if (d > 0) stride /= dims[d - 1];
  }
  return element;
}

}  // namespace

void markArrayLists(SEXP lists, SAFEARRAY* arr, int numDims) {
  SEXP dims = PROTECT(Rf_allocVector(INTSXP, numDims));
  SEXP lbounds = PROTECT(Rf_allocVector(INTSXP, numDims));
  bool fromZero = true;
  for (int d = 0; d < numDims; ++d) {
    SAFEARRAYBOUND bound;
    HRESULT hr = arrayDimension(arr, (UINT)d + 1, &bound);
    if (FAILED(hr)) statusError(hr, "Can't get the bounds of array: ");
    INTEGER(dims)[d] = (int)bound.cElements;
    INTEGER(lbounds)[d] = (int)bound.lLbound;
    if (bound.lLbound != 0) fromZero = false;
  }
  Rf_setAttrib(lists, arrayDimsSymbol(), dims);
  if (!fromZero) Rf_setAttrib(lists, Rf_install("lbound"), lbounds);
  UNPROTECT(2);
}

bool writeArrayLists(SEXP obj, VARIANT* var) {
  if (TYPEOF(obj) != VECSXP) return false;
  SEXP dimsAttribute = Rf_getAttrib(obj, arrayDimsSymbol());
  if (TYPEOF(dimsAttribute) != INTSXP || XLENGTH(dimsAttribute) < 2) return false;
  int numDims = (int)XLENGTH(dimsAttribute);
  const int* dims = INTEGER(dimsAttribute);
  // Changed into another shape, the lists travel as the lists they are.
  R_xlen_t n = 1;
  for (int d = 0; d < numDims; ++d) {
    if (dims[d] == NA_INTEGER || dims[d] < 0) return false;
    n *= dims[d];
  }
  if (!hasShape(obj, dims, numDims)) return false;

  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  for (int d = 0; d < numDims; ++d) bounds[d].cElements = (ULONG)dims[d];
  arrayLowerBounds(obj, numDims, bounds);
  SAFEARRAY* arr = SafeArrayCreate(VT_VARIANT, (UINT)numDims, bounds);
  void* data = nullptr;
  if (arr == nullptr || SafeArrayAccessData(arr, &data) != S_OK) {
    if (arr != nullptr) SafeArrayDestroy(arr);
    Rf_error("Can't create an array of %d dimensions", numDims);
  }
  VARIANT* elements = static_cast<VARIANT*>(data);
  // Every level of the lists is a level of nesting; the elements may nest
  // further. The guard is outside the count, whose refusal would strand
  // the array otherwise.
  guardUnwind(
      [&] {
        nestedConversion(numDims, [&] {
          for (R_xlen_t k = 0; k < n; ++k) {
            RTransientMemory transient;
            R_convertRObjectToDCOM(elementAt(obj, dims, numDims, k), &elements[k]);
          }
        });
      },
      [&] {
        SafeArrayUnaccessData(arr);
        SafeArrayDestroy(arr);
      });
  SafeArrayUnaccessData(arr);
  V_VT(var) = VT_ARRAY | VT_VARIANT;
  V_ARRAY(var) = arr;
  return true;
}
