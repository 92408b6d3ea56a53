// R vectors and lists to one-dimensional SAFEARRAYs, and matrices to
// two-dimensional ones on request.
#include <cstdio>
#include <cstring>

#include "converters.h"
#include "trap.h"

namespace {

bool isBasicVector(SEXP obj) {
  int type = TYPEOF(obj);
  return type == LGLSXP || type == INTSXP || type == REALSXP || type == STRSXP;
}

// The element type an array made from obj gets: typed by default, VARIANT
// for every vector when the user asked for arrays that script hosts index.
VARTYPE arrayElementType(SEXP obj) {
  if (isBasicVector(obj) && variantArraysRequested()) return VT_VARIANT;
  return getDCOMType(obj);
}

// Fills the locked data of a new array of n elements.
void fillArray(SEXP obj, VARTYPE elementType, R_xlen_t n, void* data) {
  if (elementType == VT_VARIANT && isBasicVector(obj)) {
    VARIANT* elements = static_cast<VARIANT*>(data);
    for (R_xlen_t i = 0; i < n; ++i) {
      VariantInit(&elements[i]);
      writeScalarVariant(obj, i, &elements[i]);
    }
    return;
  }
  switch (TYPEOF(obj)) {
    case REALSXP:
      memcpy(data, REAL(obj), sizeof(double) * n);
      break;
    case INTSXP:
      memcpy(data, INTEGER(obj), sizeof(int) * n);
      break;
    case LGLSXP: {
      VARIANT_BOOL* elements = static_cast<VARIANT_BOOL*>(data);
      for (R_xlen_t i = 0; i < n; ++i)
        elements[i] = LOGICAL(obj)[i] == 0 ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    }
    case STRSXP: {
      BSTR* elements = static_cast<BSTR*>(data);
      for (R_xlen_t i = 0; i < n; ++i) elements[i] = AsBstr(getRString(obj, (int)i));
      break;
    }
    case VECSXP: {
      VARIANT* elements = static_cast<VARIANT*>(data);
      for (R_xlen_t i = 0; i < n; ++i) {
        VariantInit(&elements[i]);
        R_convertRObjectToDCOM(VECTOR_ELT(obj, i), &elements[i]);
      }
      break;
    }
    default:
      fprintf(stderr, "Array case not handled yet for R type %u\n", (unsigned)TYPEOF(obj));
      fflush(stderr);
  }
}

// Element k of a matrix, stored at (row, column) of a two-dimensional array.
void putMatrixElement(SAFEARRAY* arr, VARTYPE elementType, SEXP obj, R_xlen_t k, LONG* indices) {
  if (elementType == VT_VARIANT) {
    VARIANT element;
    VariantInit(&element);
    // The element copy owns nothing until it is written, and a failed
    // conversion writes nothing, so an R error here strands nothing.
    if (TYPEOF(obj) == VECSXP)
      R_convertRObjectToDCOM(VECTOR_ELT(obj, k), &element);
    else
      writeScalarVariant(obj, k, &element);
    SafeArrayPutElement(arr, indices, &element);
    VariantClear(&element);
    return;
  }
  switch (TYPEOF(obj)) {
    case LGLSXP: {
      VARIANT_BOOL value = LOGICAL(obj)[k] == 0 ? VARIANT_FALSE : VARIANT_TRUE;
      SafeArrayPutElement(arr, indices, &value);
      break;
    }
    case INTSXP: {
      LONG value = INTEGER(obj)[k];
      SafeArrayPutElement(arr, indices, &value);
      break;
    }
    case REALSXP: {
      double value = REAL(obj)[k];
      SafeArrayPutElement(arr, indices, &value);
      break;
    }
    case STRSXP: {
      // The array keeps a copy of its own.
      BSTR value = AsBstr(getRString(obj, (int)k));
      SafeArrayPutElement(arr, indices, value);
      SysFreeString(value);
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool variantArraysRequested() {
  static SEXP option = Rf_install("QuillServer.variantArrays");
  SEXP value = Rf_GetOption1(option);
  return TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] == TRUE;
}

VARTYPE getDCOMType(SEXP obj) {
  switch (TYPEOF(obj)) {
    case LGLSXP:
      return VT_BOOL;
    case INTSXP:
      return VT_I4;
    case REALSXP:
      return VT_R8;
    case STRSXP:
      return VT_BSTR;
    case VECSXP:
      return VT_VARIANT;
    default:
      return VT_UNKNOWN;
  }
}

SAFEARRAY* createQuillArray(SEXP obj, VARIANT* var) {
  R_xlen_t n = Rf_xlength(obj);
  if (n > (R_xlen_t)0xFFFFFFFFu)
    Rf_error("A vector of %.0f elements is too long for a SAFEARRAY", (double)n);
  VARTYPE elementType = arrayElementType(obj);
  SAFEARRAYBOUND bound;
  bound.cElements = (ULONG)n;
  bound.lLbound = 0;
  SAFEARRAY* arr = SafeArrayCreate(elementType, 1, &bound);
  void* data = nullptr;
  if (arr == nullptr || SafeArrayAccessData(arr, &data) != S_OK) {
    fprintf(stderr, "Problems accessing data\n");
    fflush(stderr);
    if (arr != nullptr) SafeArrayDestroy(arr);
    return nullptr;
  }
  // Strings and list elements can raise R errors half way: the array, with
  // what it holds so far, is destroyed then.
  guardUnwind([&] { fillArray(obj, elementType, n, data); },
              [&] {
                SafeArrayUnaccessData(arr);
                SafeArrayDestroy(arr);
              });
  SafeArrayUnaccessData(arr);
  if (var != nullptr) {
    V_VT(var) = VT_ARRAY | elementType;
    V_ARRAY(var) = arr;
  }
  return arr;
}

extern "C" SEXP R_create2DArray(SEXP obj) {
  SEXP dims = Rf_getAttrib(obj, R_DimSymbol);
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) < 2)
    Rf_error("R_create2DArray needs a matrix: a value whose dim attribute has two or more extents");
  int rows = INTEGER(dims)[0];
  int columns = INTEGER(dims)[1];
  VARTYPE elementType = arrayElementType(obj);

  // The R-held VARIANT comes first and owns the array from its creation, so
  // an R error while it is filled leaves nothing that R will not free.
  VARIANT* holder = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(holder));
  SAFEARRAYBOUND bounds[2];
  bounds[0].cElements = (ULONG)rows;
  bounds[0].lLbound = 0;
  bounds[1].cElements = (ULONG)columns;
  bounds[1].lLbound = 0;
  SAFEARRAY* arr = SafeArrayCreate(elementType, 2, bounds);
  if (arr == nullptr) Rf_error("Can't create a %d x %d array", rows, columns);
  V_VT(holder) = VT_ARRAY | elementType;
  V_ARRAY(holder) = arr;

  LONG indices[2];
  R_xlen_t k = 0;
  for (int j = 0; j < columns; ++j) {
    for (int i = 0; i < rows; ++i, ++k) {
      indices[0] = i;
      indices[1] = j;
      putMatrixElement(arr, elementType, obj, k, indices);
    }
  }
  UNPROTECT(1);
  return result;
}
