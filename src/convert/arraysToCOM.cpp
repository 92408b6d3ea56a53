// R vectors and lists to one-dimensional SAFEARRAYs, and matrices and
// arrays to SAFEARRAYs of as many dimensions.
#include <cstring>

#include "base/argumentRefusal.h"  // for refuseOption
#include "base/notices.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/blockCopy.h"
#include "convert/converters.h"
#include "convert/nesting.h"
#include "log/errorLog.h"

namespace {

// True when the option QuillServer.variantArrays asks for vectors to travel
// as VT_ARRAY|VT_VARIANT.
bool variantArraysRequested() {
  static SEXP option = Rf_install("QuillServer.variantArrays");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return false;
  if (TYPEOF(value) != LGLSXP || XLENGTH(value) != 1 || LOGICAL(value)[0] == NA_LOGICAL)
    refuseOption("QuillServer.variantArrays");
  return LOGICAL(value)[0] == TRUE;
}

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

// As arrayElementType, and VARIANT for a vector holding NA too, which a
// typed element cannot hold.
VARTYPE matrixElementType(SEXP obj) {
  VARTYPE type = arrayElementType(obj);
  return type != VT_VARIANT && isBasicVector(obj) && anyMissing(obj) ? VT_VARIANT : type;
}

// Element i of a list converted, or of a basic vector written as a scalar,
// into var; a vector of any other type is refused.
void writeElement(SEXP obj, R_xlen_t i, VARIANT* var) {
  if (TYPEOF(obj) == VECSXP)
    R_convertRObjectToDCOM(VECTOR_ELT(obj, i), var);
  else if (!writeScalarVariant(obj, i, var))
    refuseUnconvertible(obj);
}

// Fills the locked data of a new array of n elements. False when a typed
// array met an NA, which its elements cannot hold: the array must then be
// made of VARIANTs.
bool fillArray(SEXP obj, VARTYPE elementType, R_xlen_t n, void* data) {
  // Each element's narrow strings are done with once it is stored.
  if (elementType == VT_VARIANT) {
    VARIANT* elements = static_cast<VARIANT*>(data);
    for (R_xlen_t i = 0; i < n; ++i) {
      RTransientMemory transient;
      VariantInit(&elements[i]);
      writeElement(obj, i, &elements[i]);
    }
    return true;
  }
  switch (TYPEOF(obj)) {
    case REALSXP: {
      // The copy looks for NaNs on the way; only then are they told from NA.
      if (!copyDoublesFindingNaN(data, REAL(obj), n)) return true;
      for (R_xlen_t i = 0; i < n; ++i)
        if (R_IsNA(REAL(obj)[i])) return false;
      return true;
    }
    case INTSXP:
      return !copyIntsFinding(data, INTEGER(obj), n, NA_INTEGER);
    case RAWSXP:
      copyBlock(data, RAW(obj), n);
      return true;
    case LGLSXP: {
      VARIANT_BOOL* elements = static_cast<VARIANT_BOOL*>(data);
      for (R_xlen_t i = 0; i < n; ++i) {
        int value = LOGICAL(obj)[i];
        if (value == NA_LOGICAL) return false;
        elements[i] = value == 0 ? VARIANT_FALSE : VARIANT_TRUE;
      }
      return true;
    }
    case STRSXP: {
      BSTR* elements = static_cast<BSTR*>(data);
      for (R_xlen_t i = 0; i < n; ++i) {
        if (STRING_ELT(obj, i) == NA_STRING) return false;
        RTransientMemory transient;
        elements[i] = AsBstr(getRString(obj, (int)i));
      }
      return true;
    }
    default:
      conversionNotice(NoticeKind::warning, "QuillServer_warning_unconverted",
                       "Array case not handled yet for R type %u\n", (unsigned)TYPEOF(obj));
      refuseUnconvertible(obj);
  }
}

// Fills the locked data of a new array of n elements of elementType with
// the doubles `values` written as typed numbers of numberType.
void fillTypedNumbers(SEXP values, VARTYPE numberType, VARTYPE elementType, R_xlen_t n,
                      void* data) {
  ULONG size = vartypeSize(elementType);
  for (R_xlen_t i = 0; i < n; ++i) {
    VARIANT element;
    VariantInit(&element);
    // Only an array of VARIANTs has NAs: the missing value owns nothing.
    if (R_IsNA(REAL(values)[i]))
      writeMissing(&element);
    else
      writeTypedNumber(REAL(values)[i], numberType, &element);
    // Typed numbers own nothing, so their bits are the element.
    void* target = static_cast<char*>(data) + i * size;
    memcpy(target, elementType == VT_VARIANT ? (void*)&element : elementSource(&element, elementType),
           size);
  }
}

// A one-dimensional array of n elements of elementType from 0, which fill(data)
// fills while it is locked, stored in var (when not null). An R error while
// it is filled destroys the array with what it holds so far, and so does a
// fill that answers false, leaving var as it was. Null, with the line
// "Problems accessing data", when the array cannot be made.
template <class Fill>
SAFEARRAY* createVector(R_xlen_t n, VARTYPE elementType, VARIANT* var, Fill&& fill) {
  // Every index, the upper bound n - 1 included, must fit a LONG.
  if (n > (R_xlen_t)2147483647 + 1)
    Rf_error("A vector of %.0f elements is too long for a SAFEARRAY", (double)n);
  // List elements may be lists again: one level deeper, counted in before
  // the array exists so that a refusal strands nothing.
  enterNesting(1);
  SAFEARRAYBOUND bound;
  bound.cElements = (ULONG)n;
  bound.lLbound = 0;
  // Every fill writes each element that owns nothing (the platform zeroes
  // the others), so the data need not be zeroed first.
  SAFEARRAY* arr = platformCreateArrayToFill(elementType, 1, &bound);
  void* data = nullptr;
  if (arr == nullptr || SafeArrayAccessData(arr, &data) != S_OK) {
    leaveNesting(1);
    if (arr != nullptr) SafeArrayDestroy(arr);
    conversionNotice(NoticeKind::warning, "QuillServer_warning_unconverted", "Problems accessing data\n");
    return nullptr;
  }
  bool filled = true;
  guardUnwind([&] { filled = fill(data); },
              [&] {
                leaveNesting(1);
                SafeArrayUnaccessData(arr);
                SafeArrayDestroy(arr);
              });
  leaveNesting(1);
  SafeArrayUnaccessData(arr);
  if (!filled) {
    SafeArrayDestroy(arr);
    return nullptr;
  }
  if (var != nullptr) {
    V_VT(var) = VT_ARRAY | elementType;
    V_ARRAY(var) = arr;
  }
  return arr;
}

// Element k of a matrix, stored at (row, column) of a two-dimensional array;
// an element of an R type that makes no element of that array is not stored.
// `numbers`, for a matrix of typed numbers, holds its values as doubles.
void putMatrixElement(SAFEARRAY* arr, VARTYPE elementType, SEXP obj, SEXP numbers,
                      VARTYPE numberType, R_xlen_t k, LONG* indices) {
  VARIANT element;
  VariantInit(&element);
  // The element copy owns nothing until it is written, and a failed
  // conversion writes nothing, so an R error here strands nothing.
  if (numberType == VT_EMPTY)
    writeElement(obj, k, &element);
  else if (R_IsNA(REAL(numbers)[k]))
    writeMissing(&element);
  else
    writeTypedNumber(REAL(numbers)[k], numberType, &element);
  // The array stores a copy of its own.
  if (elementType == VT_VARIANT || V_VT(&element) == elementType)
    SafeArrayPutElement(arr, indices, elementSource(&element, elementType));
  VariantClear(&element);
}

}  // namespace

void arrayLowerBounds(SEXP obj, int numDims, SAFEARRAYBOUND* bounds) {
  SEXP lbound = Rf_getAttrib(obj, Rf_install("lbound"));
  bool given = TYPEOF(lbound) == INTSXP && XLENGTH(lbound) >= numDims;
  for (int d = 0; d < numDims; ++d) {
    long long lower = given ? INTEGER(lbound)[d] : 0;
    if (lower == NA_INTEGER || lower + (long long)bounds[d].cElements - 1 > 2147483647LL)
      Rf_error("The array's \"lbound\" does not give dimension %d a lower bound that fits a LONG", d + 1);
    bounds[d].lLbound = (LONG)lower;
  }
}

void* elementSource(VARIANT* element, VARTYPE elementType) {
  switch (elementType) {
    case VT_VARIANT:
      return element;
    case VT_BSTR:
      return V_BSTR(element);
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return V_UNKNOWN(element);
    case VT_DECIMAL:
      return &V_DECIMAL(element);
    default:
      return &V_BYREF(element);
  }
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
    case RAWSXP:
      return VT_UI1;
    case VECSXP:
      return VT_VARIANT;
    default:
      return VT_UNKNOWN;
  }
}

SAFEARRAY* createQuillArray(SEXP obj, VARIANT* var) {
  R_xlen_t n = Rf_xlength(obj);
  VARTYPE elementType = arrayElementType(obj);
  // A typed fill gives up at the first NA (the fast copies find it on the
  // way); the vector then travels as VARIANTs, NA as missing values.
  bool missing = false;
  SAFEARRAY* arr = createVector(n, elementType, var, [&](void* data) {
    missing = !fillArray(obj, elementType, n, data);
    return !missing;
  });
  if (!missing) return arr;
  return createVector(n, VT_VARIANT, var, [&](void* data) { return fillArray(obj, VT_VARIANT, n, data); });
}

void createTypedNumberArray(SEXP values, VARTYPE type, VARIANT* var) {
  R_xlen_t n = XLENGTH(values);
  VARTYPE elementType = variantArraysRequested() || anyMissing(values) ? VT_VARIANT : type;
  createVector(n, elementType, var, [&](void* data) {
    fillTypedNumbers(values, type, elementType, n, data);
    return true;
  });
}

bool travelsAsArray(SEXP obj) {
  switch (TYPEOF(obj)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case STRSXP:
    case RAWSXP:
    case VECSXP:
      return Rf_length(Rf_getAttrib(obj, R_DimSymbol)) >= 2;
    default:
      return false;
  }
}

void createDimensionedArray(SEXP obj, int numDims, VARIANT* var) {
  SEXP dims = Rf_getAttrib(obj, R_DimSymbol);
  // Dates, currency and decimals keep their type; an NA makes the array
  // one of VARIANTs, where it is a missing value.
  VARTYPE numberType = typedNumberType(obj);
  SEXP numbers = PROTECT(numberType == VT_EMPTY ? R_NilValue : typedNumberValues(obj));
  VARTYPE elementType = numberType == VT_EMPTY ? matrixElementType(obj)
                         : variantArraysRequested() || anyMissing(numbers) ? VT_VARIANT
                                                                            : numberType;
  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  R_xlen_t n = 1;
  for (int d = 0; d < numDims; ++d) {
    bounds[d].cElements = (ULONG)INTEGER(dims)[d];
    n *= INTEGER(dims)[d];
  }
  arrayLowerBounds(obj, numDims, bounds);

  SAFEARRAY* arr = SafeArrayCreate(elementType, (UINT)numDims, bounds);
  if (arr == nullptr) Rf_error("Can't create an array of %d dimensions", numDims);
  // The elements of a list matrix may be lists again. R's order is the
  // array's: dimension 1 fastest. The guard is outside the count of
  // nesting, whose refusal would strand the array otherwise.
  guardUnwind(
      [&] {
        nestedConversion(1, [&] {
          LONG* indices = (LONG*)R_alloc(numDims, sizeof(LONG));
          for (int d = 0; d < numDims; ++d) indices[d] = bounds[d].lLbound;
          for (R_xlen_t k = 0; k < n; ++k, nextArrayIndex(indices, bounds, numDims)) {
            RTransientMemory transient;
            putMatrixElement(arr, elementType, obj, numbers, numberType, k, indices);
          }
        });
      },
      [&] { SafeArrayDestroy(arr); });
  V_VT(var) = VT_ARRAY | elementType;
  V_ARRAY(var) = arr;
  UNPROTECT(1);
}

extern "C" SEXP R_create2DArray(SEXP obj) {
  SEXP dims = Rf_getAttrib(obj, R_DimSymbol);
  if (TYPEOF(dims) != INTSXP || XLENGTH(dims) < 2)
    Rf_error("R_create2DArray needs a matrix: a value whose dim attribute has two or more extents");
  // The R-held VARIANT comes first, so that R frees it if the array
  // cannot be made.
  VARIANT* holder = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(holder));
  createDimensionedArray(obj, 2, holder);
  UNPROTECT(1);
  return result;
}
