#include "convert/vectorsFromArrays.h"

#include <cstring>

#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/blockCopy.h"
#include "convert/largeVectors.h"
#include "log/errorLog.h"

namespace {

// What an element becomes in a vector: a missing value of whatever type
// the others give, a value of one of R's basic types, a typed number of one
// class, or something else, which no vector holds.
enum class Cell { missing, logical, integer, real, string, date, currency, decimal, status, other };

Cell cellOfType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
      return Cell::integer;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_I8:
      return Cell::real;
    case VT_BSTR:
      return Cell::string;
    case VT_BOOL:
      return Cell::logical;
    case VT_DATE:
      return Cell::date;
    case VT_CY:
      return Cell::currency;
    case VT_DECIMAL:
      return Cell::decimal;
    case VT_HRESULT:
      return Cell::status;
    default:
      return Cell::other;
  }
}

Cell cellOfVariant(const VARIANT* var) {
  return isMissingCell(var) ? Cell::missing : cellOfType(V_VT(var));
}

// True when one of the n elements is a 32-bit integer with the bits of R's
// integer NA, which only a double vector holds as the number it is.
bool anyHoldsNaBits(const VARIANT* elements, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; ++i) {
    VARTYPE vt = V_VT(&elements[i]);
    if ((vt == VT_I4 || vt == VT_INT) && V_I4(&elements[i]) == NA_INTEGER) return true;
  }
  return false;
}

// The integer vector made of the n elements, as doubles: the missing cells
// are told from -2147483648, whose bits in it are the same, by the elements.
SEXP integersAsDoubles(SEXP integers, const VARIANT* elements, R_xlen_t n) {
  SEXP doubles = allocResultVector(REALSXP, n);
  for (R_xlen_t i = 0; i < n; ++i)
    REAL(doubles)[i] = isMissingCell(&elements[i]) ? NA_REAL : (double)INTEGER(integers)[i];
  return doubles;
}

SEXPTYPE vectorType(Cell cell) {
  switch (cell) {
    case Cell::missing:
    case Cell::logical:
      return LGLSXP;
    case Cell::integer:
      return INTSXP;
    case Cell::string:
      return STRSXP;
    default:
      return REALSXP;
  }
}

VARTYPE typedNumberType(Cell cell) {
  switch (cell) {
    case Cell::date:
      return VT_DATE;
    case Cell::currency:
      return VT_CY;
    case Cell::decimal:
      return VT_DECIMAL;
    case Cell::status:
      return VT_HRESULT;
    default:
      return VT_EMPTY;
  }
}

// The message for element `offset` of arr (counted in the order it is
// stored), a string with a NUL.
[[noreturn]] void refuseNulElement(SAFEARRAY* arr, R_xlen_t offset, BSTR text) {
  int numDims = (int)SafeArrayGetDim(arr);
  LONG* indices = (LONG*)R_alloc(numDims, sizeof(LONG));
  for (int d = 0; d < numDims; ++d) {
    SAFEARRAYBOUND bound = {1, 0};
    arrayDimension(arr, (UINT)d + 1, &bound);
    ULONG count = bound.cElements == 0 ? 1 : bound.cElements;
    indices[d] = (LONG)(bound.lLbound + (LONG)(offset % count));
    offset /= count;
  }
  char element[96];
  describeIndices(indices, numDims, element, sizeof element);
  refuseNulString(text, element);
}

double decimalOrCurrency(const VARIANT* var) {
  VARIANT number;
  VariantInit(&number);
  // Currency and decimals own nothing: a copy of the bits is the value.
  VARIANT source = *var;
  if (FAILED(VariantChangeType(&number, &source, 0, VT_R8))) return NA_REAL;
  return V_R8(&number);
}

// Writes element i of the vector from a single value (by value, not
// missing) of the vector's cell.
void store(SEXP vector, R_xlen_t i, const VARIANT* var, SAFEARRAY* arr) {
  switch (V_VT(var)) {
    case VT_I1:
      INTEGER(vector)[i] = V_I1(var);
      break;
    case VT_I2:
      INTEGER(vector)[i] = V_I2(var);
      break;
    case VT_I4:
      INTEGER(vector)[i] = V_I4(var);
      break;
    case VT_INT:
      INTEGER(vector)[i] = V_INT(var);
      break;
    case VT_UI1:
      REAL(vector)[i] = V_UI1(var);
      break;
    case VT_UI2:
      REAL(vector)[i] = V_UI2(var);
      break;
    case VT_UI4:
      REAL(vector)[i] = V_UI4(var);
      break;
    case VT_UINT:
      REAL(vector)[i] = V_UINT(var);
      break;
    case VT_R4:
      REAL(vector)[i] = V_R4(var);
      break;
    case VT_R8:
      REAL(vector)[i] = V_R8(var);
      break;
    case VT_I8:
      REAL(vector)[i] = (double)V_I8(var);
      break;
    case VT_DATE:
      REAL(vector)[i] = V_DATE(var);
      break;
    case VT_CY:
    case VT_DECIMAL:
      REAL(vector)[i] = decimalOrCurrency(var);
      break;
    case VT_HRESULT:
      // The platform has no coercion for it: the status code is the number.
      REAL(vector)[i] = (double)V_I4(var);
      break;
    case VT_BOOL:
      LOGICAL(vector)[i] = V_BOOL(var) != 0 ? TRUE : FALSE;
      break;
    default: {
      // The narrow copy lives only until its R string is made.
      RTransientMemory transient;
      BSTR text = V_BSTR(var);
      if (holdsNul(text)) refuseNulElement(arr, i, text);
      SET_STRING_ELT(vector, i, charFromBstr(text));
    }
  }
}

void storeMissing(SEXP vector, R_xlen_t i) {
  switch (TYPEOF(vector)) {
    case LGLSXP:
      LOGICAL(vector)[i] = NA_LOGICAL;
      break;
    case INTSXP:
      INTEGER(vector)[i] = NA_INTEGER;
      break;
    case REALSXP:
      REAL(vector)[i] = NA_REAL;
      break;
    default:
      SET_STRING_ELT(vector, i, NA_STRING);
  }
}

// The vector, given the class of its typed numbers when it has one.
SEXP classed(SEXP vector, Cell cell) {
  const char* className = typedNumberClass(typedNumberType(cell));
  return className == nullptr ? vector : asTypedNumbers(vector, className);
}

// n 32-bit integers by a block copy, which looks for the bits of R's
// integer NA on the way; only when one is there do they become doubles.
SEXP vectorOfLongs(const char* data, R_xlen_t n) {
  SEXP integers = PROTECT(allocResultVector(INTSXP, n));
  if (!copyIntsFinding(INTEGER(integers), reinterpret_cast<const int*>(data), (size_t)n,
                       NA_INTEGER)) {
    UNPROTECT(1);
    return integers;
  }
  SEXP doubles = allocResultVector(REALSXP, n);
  const LONG* values = reinterpret_cast<const LONG*>(data);
  for (R_xlen_t i = 0; i < n; ++i) REAL(doubles)[i] = values[i];
  UNPROTECT(1);
  return doubles;
}

// A typed array: a block copy where R's layout is the array's.
SEXP vectorOfTypedElements(SAFEARRAY* arr, const char* data, VARTYPE elementType, R_xlen_t n) {
  Cell cell = cellOfType(elementType);
  if (cell == Cell::other) return nullptr;
  if (elementType == VT_I4 || elementType == VT_INT) return vectorOfLongs(data, n);
  SEXP vector = PROTECT(allocResultVector(vectorType(cell), n));
  if (elementType == VT_R8 || elementType == VT_DATE) {
    copyBlock(REAL(vector), data, sizeof(double) * (size_t)n);
  } else {
    ULONG size = SafeArrayGetElemsize(arr);
    for (R_xlen_t i = 0; i < n; ++i) {
      VARIANT view;
      viewTarget(data + i * size, elementType, &view);
      store(vector, i, &view, arr);
    }
  }
  vector = classed(vector, cell);
  UNPROTECT(1);
  return vector;
}

// A VARIANT array whose elements are all plain values of one cell, or
// missing, each traced as its own conversion writes it.
SEXP vectorOfVariantElements(SAFEARRAY* arr, const VARIANT* elements, R_xlen_t n) {
  Cell common = Cell::missing;
  for (R_xlen_t i = 0; i < n; ++i) {
    Cell cell = cellOfVariant(&elements[i]);
    if (cell == Cell::missing) continue;
    if (cell == Cell::other || (common != Cell::missing && cell != common)) return nullptr;
    common = cell;
  }
  SEXP vector = PROTECT(allocResultVector(vectorType(common), n));
  bool traced = stepTracingOn();
  for (R_xlen_t i = 0; i < n; ++i) {
    const VARIANT* var = &elements[i];
    VARTYPE vt = V_VT(var);
    if (isMissingCell(var)) {
      storeMissing(vector, i);
      if (traced) traceMissingCell(vt);
      continue;
    }
    if (traced) traceTextNumber("Converting VARIANT to R ", vt);
    store(vector, i, var, arr);
    if (traced) traceText("Finished convertDCOMObjectToR\n");
  }
  // Only integer cells can hold -2147483648: the other arrays pay nothing.
  if (common == Cell::integer && anyHoldsNaBits(elements, n))
    vector = integersAsDoubles(vector, elements, n);
  else
    vector = classed(vector, common);
  UNPROTECT(1);
  return vector;
}

// The class name a typed number carries, or null for a value without
// attributes; `plain` is false for any other attribute.
const char* scalarClass(SEXP element, bool* plain) {
  SEXP attributes = ATTRIB(element);
  *plain = true;
  if (attributes == R_NilValue) return nullptr;
  SEXP klass = Rf_getAttrib(element, R_ClassSymbol);
  // Typed numbers carry their class and nothing else.
  if (!IS_S4_OBJECT(element) || CDR(attributes) != R_NilValue || TYPEOF(klass) != STRSXP ||
      XLENGTH(klass) != 1) {
    *plain = false;
    return nullptr;
  }
  return CHAR(STRING_ELT(klass, 0));
}

}  // namespace

SEXP vectorFromArray(SAFEARRAY* arr, VARTYPE elementType, R_xlen_t n) {
  const char* data = static_cast<const char*>(arr->pvData);
  if (n <= 0 || data == nullptr) return nullptr;
  if (elementType == VT_VARIANT)
    return vectorOfVariantElements(arr, reinterpret_cast<const VARIANT*>(data), n);
  return vectorOfTypedElements(arr, data, elementType, n);
}

SEXP flattenScalars(SEXP list) {
  R_xlen_t n = XLENGTH(list);
  bool plain;
  SEXP first = VECTOR_ELT(list, 0);
  const char* className = scalarClass(first, &plain);
  if (!plain) return nullptr;
  for (R_xlen_t i = 1; i < n; ++i) {
    const char* its = scalarClass(VECTOR_ELT(list, i), &plain);
    // Dates and numbers never merge: the classes must agree too.
    if (!plain || (its == nullptr) != (className == nullptr) ||
        (its != nullptr && strcmp(its, className) != 0))
      return nullptr;
  }
  SEXPTYPE type = TYPEOF(first);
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
  if (className != nullptr) vector = asTypedNumbers(vector, className);
  UNPROTECT(1);
  return vector;
}
