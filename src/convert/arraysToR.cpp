// SAFEARRAYs to R: nested lists, one level per dimension, the last dimension
// outermost, or on request an R array with dim; a one-dimensional array of
// single values of one basic R type and class becomes a vector.
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "base/COMError.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/converters.h"
#include "convert/nesting.h"
#include "convert/vectorsFromArrays.h"
#include "log/errorLog.h"

namespace {

bool ownsSomething(VARTYPE vt) {
  switch (vt & VT_TYPEMASK) {
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_RECORD:
    case VT_VARIANT:
      return true;
    default:
      return (vt & (VT_ARRAY | VT_BYREF)) != 0;
  }
}

// Fetches and converts one element. A VARIANT element is converted where it
// is: a copy would copy all that is nested in it, as deep as it goes, before
// the conversion's own depth check could refuse it.
// Blanks, Nulls and #N/A are NA in every array, as in the vectors arrays
// make (see vectorFromArray).
SEXP convertElement(SAFEARRAY* arr, VARTYPE elementType, LONG* indices) {
  if (elementType == VT_VARIANT) {
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(arr, indices, &element);
    if (FAILED(hr)) statusError(hr, "Can't get element %d of array ", (int)indices[0]);
    VARIANT* var = static_cast<VARIANT*>(element);
    if (isMissingCell(var)) {
      traceMissingCell(V_VT(var));
      return missingToR();
    }
    if (V_VT(var) == VT_BSTR && holdsNul(V_BSTR(var))) {
      char text[96];
      describeIndices(indices, (int)SafeArrayGetDim(arr), text, sizeof text);
      refuseNulString(V_BSTR(var), text);
    }
    // A value that owns nothing is converted from its bits, as the by-value
    // rules coerce in place: the array stays as it was.
    if (!ownsSomething(V_VT(var))) {
      VARIANT bits = *var;
      return convertInPlaceToR(&bits);
    }
    return convertInPlaceToR(var);
  }
  VARIANT local;
  HRESULT hr = fetchArrayElement(arr, elementType, indices, &local);
  if (FAILED(hr)) statusError(hr, "Can't get element %d of array ", (int)indices[0]);
  // An array of status codes may hold #N/A, which owns nothing.
  if (isMissingCell(&local)) {
    traceMissingCell(V_VT(&local));
    return missingToR();
  }
  return convertCopyToR(&local);
}

// A zero-length vector of the R type the elements would have had.
SEXP emptyVector(VARTYPE elementType) {
  SEXPTYPE type = scalarRType(elementType);
  return Rf_allocVector(type == NILSXP ? VECSXP : type, 0);
}

// The list as one vector when its elements are single values of one basic
// type and class; an element that is itself several values (an array inside
// the array) keeps the list, so that the shape survives.
SEXP flattenIfScalars(SEXP list) {
  R_xlen_t n = XLENGTH(list);
  if (n == 0) return list;
  int type = TYPEOF(VECTOR_ELT(list, 0));
  if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP) return list;
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP element = VECTOR_ELT(list, i);
    if (TYPEOF(element) != type || XLENGTH(element) != 1) return list;
  }
  SEXP flat = flattenScalars(list);
  return flat != nullptr ? flat : list;
}

// An array of two or more dimensions as an R array: dim from its
// dimensions' counts, the elements in R's order, which is the order the
// SAFEARRAY stores them in (dimension 1 fastest); one typed vector when the
// elements make one (blanks and #N/A as NA), else a list. Lower bounds other
// than 0 go in the attribute "lbound".
SEXP arrayOfElements(SAFEARRAY* arr, VARTYPE elementType, int numDims) {
  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  SEXP dims = PROTECT(Rf_allocVector(INTSXP, numDims));
  SEXP lbounds = PROTECT(Rf_allocVector(INTSXP, numDims));
  R_xlen_t n = 1;
  bool fromZero = true;
  for (int d = 0; d < numDims; ++d) {
    HRESULT hr = arrayDimension(arr, (UINT)d + 1, &bounds[d]);
    if (FAILED(hr)) statusError(hr, "Can't get the bounds of array: ");
    if (bounds[d].cElements > (ULONG)INT_MAX ||
        __builtin_mul_overflow(n, (R_xlen_t)bounds[d].cElements, &n))
      Rf_error("The array has too many elements for an R array");
    INTEGER(dims)[d] = (int)bounds[d].cElements;
    INTEGER(lbounds)[d] = (int)bounds[d].lLbound;
    if (bounds[d].lLbound != 0) fromZero = false;
  }
  SEXP result = n == 0 ? emptyVector(elementType) : vectorFromArray(arr, elementType, n);
  if (result == nullptr) {
    result = PROTECT(Rf_allocVector(VECSXP, n));
    LONG* indices = (LONG*)R_alloc(numDims, sizeof(LONG));
    for (int d = 0; d < numDims; ++d) indices[d] = bounds[d].lLbound;
    for (R_xlen_t k = 0; k < n; ++k, nextArrayIndex(indices, bounds, numDims)) {
      RTransientMemory transient;
      SET_VECTOR_ELT(result, k, convertElement(arr, elementType, indices));
    }
    result = flattenIfScalars(result);
    UNPROTECT(1);
  }
  PROTECT(result);
  Rf_setAttrib(result, R_DimSymbol, dims);
  if (!fromZero) Rf_setAttrib(result, Rf_install("lbound"), lbounds);
  UNPROTECT(3);
  return result;
}

}  // namespace

void statusError(HRESULT hr, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  char status[512];
  GetScodeString(hr, status, sizeof status);
  Rf_error("%s%s", message, status);
}

bool arrayElementsConvertible(SAFEARRAY* arr, VARTYPE elementType) {
  ULONG size = vartypeSize(elementType);
  return size != 0 && SafeArrayGetElemsize(arr) == size;
}

HRESULT fetchArrayElement(SAFEARRAY* arr, VARTYPE elementType, LONG* indices, VARIANT* out) {
  VariantInit(out);
  if (elementType == VT_VARIANT) return SafeArrayGetElement(arr, indices, out);
  if (elementType == VT_DECIMAL) {
    // A DECIMAL overlays the whole VARIANT, type tag included.
    DECIMAL value;
    HRESULT hr = SafeArrayGetElement(arr, indices, &value);
    if (SUCCEEDED(hr)) {
      V_DECIMAL(out) = value;
      V_VT(out) = VT_DECIMAL;
    }
    return hr;
  }
  HRESULT hr = SafeArrayGetElement(arr, indices, &V_BYREF(out));
  if (SUCCEEDED(hr)) V_VT(out) = elementType;
  return hr;
}

SEXP convertArrayToR(const VARIANT* var) {
  VARTYPE vt = V_VT(var);
  SAFEARRAY* arr;
  if (vt & VT_BYREF) {
    if (V_ARRAYREF(var) == nullptr) return R_NilValue;
    arr = *V_ARRAYREF(var);
  } else {
    arr = V_ARRAY(var);
  }
  VARTYPE elementType = vt & ~(VT_ARRAY | VT_BYREF);
  if (arr != nullptr && !arrayElementsConvertible(arr, elementType)) {
    VARTYPE kind = vt & ~VT_BYREF;
    reportUnhandledType("Unhandled conversion type %d\n", kind);
    return createRVariantObject(const_cast<VARIANT*>(var), kind);
  }
  int numDims = arr == nullptr ? 0 : (int)SafeArrayGetDim(arr);
  bool asArray = numDims >= 2 && requestedArrayShape() == ArrayShape::matrix;
  LONG* indices = (LONG*)S_alloc(numDims, sizeof(LONG));
  // The walk recurses once per dimension, and elements may be arrays again.
  return arrayConversion(numDims == 0 ? 1 : numDims, [&] {
    if (asArray) return arrayOfElements(arr, elementType, numDims);
    SEXP lists = getArray(arr, elementType, numDims, numDims, indices);
    if (numDims >= 2) {
      PROTECT(lists);
      markArrayLists(lists, arr, numDims);
      UNPROTECT(1);
    }
    return lists;
  });
}

SEXP getArray(SAFEARRAY* arr, VARTYPE elementType, int dimNo, int numDims, LONG* indices) {
  SAFEARRAYBOUND bound;
  HRESULT hr = arrayDimension(arr, (UINT)dimNo, &bound);
  if (FAILED(hr)) statusError(hr, "Can't get the bounds of array: ");
  LONG lower = bound.lLbound;
  R_xlen_t n = bound.cElements;
  if (numDims == 1 && n == 0) return emptyVector(elementType);

  if (numDims == 1) {
    SEXP vector = vectorFromArray(arr, elementType, n);
    if (vector != nullptr) return vector;
  }

  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    // An element's narrow strings are done with once it is converted.
    RTransientMemory transient;
    indices[dimNo - 1] = (LONG)(lower + i);
    SEXP element = dimNo == 1 ? convertElement(arr, elementType, indices)
                              : getArray(arr, elementType, dimNo - 1, numDims, indices);
    SET_VECTOR_ELT(list, i, element);
  }
  if (numDims == 1) list = flattenIfScalars(list);
  UNPROTECT(1);
  return list;
}
