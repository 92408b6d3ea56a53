#include "convert/vectorsFromArrays.h"

#include <cstdint>

#include "base/blockCopy.h"
#include "base/largeVectors.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "log/errorLog.h"

namespace {

// The R type a single value of vt becomes by a plain copy of its bits (the
// by-value rules of a VARIANT's conversion, without the VARIANT), or NILSXP
// for a type that needs more: typed numbers become objects of their class.
SEXPTYPE plainRType(VARTYPE vt) {
  switch (vt) {
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
    case VT_HRESULT:
      return NILSXP;
    default:
      return scalarRType(vt);
  }
}

int integerAt(const void* value, VARTYPE vt) {
  switch (vt) {
    case VT_I1:
      return *static_cast<const int8_t*>(value);
    case VT_I2:
      return *static_cast<const int16_t*>(value);
    default:
      return *static_cast<const int32_t*>(value);
  }
}

double realAt(const void* value, VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
      return *static_cast<const uint8_t*>(value);
    case VT_UI2:
      return *static_cast<const uint16_t*>(value);
    case VT_UI4:
    case VT_UINT:
      return *static_cast<const uint32_t*>(value);
    case VT_R4:
      return *static_cast<const float*>(value);
    case VT_I8:
      return (double)*static_cast<const int64_t*>(value);
    default:
      return *static_cast<const double*>(value);
  }
}

// Writes element i of the vector from the value at `value`, of type vt.
void store(SEXP vector, R_xlen_t i, const void* value, VARTYPE vt) {
  switch (TYPEOF(vector)) {
    case INTSXP:
      INTEGER(vector)[i] = integerAt(value, vt);
      break;
    case REALSXP:
      REAL(vector)[i] = realAt(value, vt);
      break;
    case LGLSXP:
      LOGICAL(vector)[i] = *static_cast<const VARIANT_BOOL*>(value) != 0 ? TRUE : FALSE;
      break;
    default: {
      // The narrow copy lives only until its R string is made.
      RTransientMemory transient;
      const char* text = FromBstr(*static_cast<const BSTR*>(value));
      if (text != nullptr) SET_STRING_ELT(vector, i, mkCharNarrow(text));
    }
  }
}

// A typed array: a block copy where R's layout is the array's.
SEXP vectorOfTypedElements(const char* data, VARTYPE elementType, ULONG size, R_xlen_t n) {
  SEXPTYPE type = plainRType(elementType);
  if (type == NILSXP) return nullptr;
  SEXP vector = PROTECT(allocResultVector(type, n));
  if (elementType == VT_R8)
    copyBlock(REAL(vector), data, sizeof(double) * (size_t)n);
  else if (elementType == VT_I4 || elementType == VT_INT)
    copyBlock(INTEGER(vector), data, sizeof(int) * (size_t)n);
  else
    for (R_xlen_t i = 0; i < n; ++i) store(vector, i, data + i * size, elementType);
  UNPROTECT(1);
  return vector;
}

// A VARIANT array whose elements are all plain values of one R type, each
// traced as its own conversion writes it.
SEXP vectorOfVariantElements(const VARIANT* elements, R_xlen_t n) {
  SEXPTYPE type = plainRType(V_VT(&elements[0]));
  if (type == NILSXP) return nullptr;
  for (R_xlen_t i = 1; i < n; ++i)
    if (plainRType(V_VT(&elements[i])) != type) return nullptr;
  SEXP vector = PROTECT(allocResultVector(type, n));
  bool traced = stepTracingOn();
  for (R_xlen_t i = 0; i < n; ++i) {
    VARTYPE vt = V_VT(&elements[i]);
    if (traced) traceTextNumber("Converting VARIANT to R ", vt);
    store(vector, i, &V_BYREF(&elements[i]), vt);
    if (traced) traceText("Finished convertDCOMObjectToR\n");
  }
  UNPROTECT(1);
  return vector;
}

}  // namespace

SEXP vectorFromArray(SAFEARRAY* arr, VARTYPE elementType, R_xlen_t n) {
  const char* data = static_cast<const char*>(arr->pvData);
  if (n <= 0 || data == nullptr) return nullptr;
  if (elementType == VT_VARIANT) return vectorOfVariantElements(reinterpret_cast<const VARIANT*>(data), n);
  return vectorOfTypedElements(data, elementType, SafeArrayGetElemsize(arr), n);
}

SEXP flattenScalars(SEXP list) {
  R_xlen_t n = XLENGTH(list);
  for (R_xlen_t i = 0; i < n; ++i)
    if (ATTRIB(VECTOR_ELT(list, i)) != R_NilValue) return nullptr;
  SEXPTYPE type = TYPEOF(VECTOR_ELT(list, 0));
  SEXP vector = PROTECT(allocResultVector(type, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP element = VECTOR_ELT(list, i);
    switch (type) {
      case LGLSXP:
        LOGICAL(vector)[i] = LOGICAL(element)[0];
        break;
      case INTSXP:
        INTEGER(vector)[i] = INTEGER(element)[0];
        break;
      case REALSXP:
        REAL(vector)[i] = REAL(element)[0];
        break;
      default:
        SET_STRING_ELT(vector, i, STRING_ELT(element, 0));
    }
  }
  UNPROTECT(1);
  return vector;
}
