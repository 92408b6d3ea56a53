// The R-level VARIANT toolkit: VARIANTs of exactly the type a user asks for,
// their exact description, and the library's conversions applied to them,
// so that users see what a client receives and tests can craft arguments.
#include <cstdio>
#include <cstring>

#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/converters.h"
#include "convert/nesting.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"

namespace {

[[noreturn]] void makeError(const char* what, int type, HRESULT hr) {
  statusError(hr, "Can't make a VARIANT of type %d from %s: ", type, what);
}

void requireNull(SEXP value, VARTYPE type) {
  if (value != R_NilValue) Rf_error("A VARIANT of type %d takes no value: give NULL", (int)type);
}

double numberOf(SEXP value, VARTYPE type) {
  int rtype = TYPEOF(value);
  if ((rtype != REALSXP && rtype != INTSXP && rtype != LGLSXP) || XLENGTH(value) != 1)
    Rf_error("A VARIANT of type %d takes one number", (int)type);
  return Rf_asReal(value);
}

// A status code given as a signed or as an unsigned 32-bit number.
LONG statusCodeOf(SEXP value, VARTYPE type) {
  double x = numberOf(value, type);
  if (ISNAN(x) || x < -2147483648.0 || x > 4294967295.0 || x != (double)(long long)x)
    Rf_error("A VARIANT of type %d takes a 32-bit status code", (int)type);
  return (LONG)(ULONG)(long long)x;
}

bool isNumericType(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

// Writes the VARIANT of exactly `type` that one R value gives.
void makeScalar(SEXP value, VARTYPE type, VARIANT* out) {
  if (isNumericType(type)) {
    if (type == VT_I4 && TYPEOF(value) == INTSXP && XLENGTH(value) == 1) {
      V_VT(out) = VT_I4;
      V_I4(out) = INTEGER(value)[0];  // an NA keeps its bit pattern
      return;
    }
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_R8;
    V_R8(&number) = numberOf(value, type);
    if (type == VT_R8) {
      *out = number;
      return;
    }
    HRESULT hr = VariantChangeType(out, &number, 0, type);
    if (FAILED(hr)) makeError("that number", type, hr);
    return;
  }
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
      requireNull(value, type);
      V_VT(out) = type;
      return;
    case VT_BSTR: {
      BSTR text = nullptr;
      if (value != R_NilValue) {
        if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1)
          Rf_error("A VARIANT of type VT_BSTR takes one string, or NULL for a null BSTR");
        text = AsBstr(getRString(value, 0));
      }
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = text;
      return;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* unknown = nullptr;
      if (value != R_NilValue) {
        const char* needed = type == VT_DISPATCH ? "COMIDispatch" : "COMUnknown";
        if (!ISSInstanceOf(value, needed))
          Rf_error("A VARIANT of type %d takes a \"%s\" reference, or NULL for a null pointer",
                   (int)type, needed);
        unknown = static_cast<IUnknown*>(getQuillReference(value));
        unknown->AddRef();
      }
      V_VT(out) = type;
      V_UNKNOWN(out) = unknown;
      return;
    }
    case VT_ERROR:
      V_VT(out) = VT_ERROR;
      V_ERROR(out) = value == R_NilValue ? DISP_E_PARAMNOTFOUND : statusCodeOf(value, type);
      return;
    case VT_HRESULT:
      V_VT(out) = VT_HRESULT;
      V_I4(out) = value == R_NilValue ? 0 : statusCodeOf(value, type);
      return;
    case VT_BOOL: {
      SHORT flag;
      if (TYPEOF(value) == LGLSXP && XLENGTH(value) == 1 && LOGICAL(value)[0] != NA_LOGICAL) {
        flag = LOGICAL(value)[0] ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        // A number is stored as given, so that VARIANT_BOOLs other than -1
        // and 0 can be made.
        double x = numberOf(value, type);
        if (ISNAN(x) || x < -32768 || x > 32767)
          Rf_error("A VARIANT of type VT_BOOL takes TRUE, FALSE or a 16-bit number");
        flag = (SHORT)x;
      }
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = flag;
      return;
    }
    default:
      requireNull(value, type);
      V_VT(out) = type;
      return;
  }
}

// The R value of element k of a vector or list, alone.
SEXP elementOf(SEXP value, R_xlen_t k) {
  switch (TYPEOF(value)) {
    case VECSXP:
      return VECTOR_ELT(value, k);
    case LGLSXP:
      return Rf_ScalarLogical(LOGICAL(value)[k]);
    case INTSXP:
      return Rf_ScalarInteger(INTEGER(value)[k]);
    case REALSXP:
      return Rf_ScalarReal(REAL(value)[k]);
    case STRSXP:
      return Rf_ScalarString(STRING_ELT(value, k));
    default:
      Rf_error("Can't make array elements from R type %d", TYPEOF(value));
  }
}

// The indices of an array's first element in R's order.
LONG* firstIndex(const SAFEARRAYBOUND* bounds, int numDims) {
  LONG* indices = (LONG*)R_alloc(numDims, sizeof(LONG));
  for (int d = 0; d < numDims; ++d) indices[d] = bounds[d].lLbound;
  return indices;
}

void fillArray(SAFEARRAY* arr, VARTYPE elementType, SEXP value, int numDims,
               const SAFEARRAYBOUND* bounds) {
  LONG* indices = firstIndex(bounds, numDims);
  R_xlen_t n = Rf_xlength(value);
  for (R_xlen_t k = 0; k < n; ++k, nextArrayIndex(indices, bounds, numDims)) {
    RTransientMemory transient;
    SEXP item = PROTECT(elementOf(value, k));
    VARIANT element;
    VariantInit(&element);
    if (elementType == VT_VARIANT)
      R_convertRObjectToDCOM(item, &element);
    else
      makeScalar(item, elementType, &element);
    HRESULT hr = SafeArrayPutElement(arr, indices, elementSource(&element, elementType));
    VariantClear(&element);
    if (FAILED(hr)) makeError("that element", elementType, hr);
    UNPROTECT(1);
  }
}

// An array VARIANT of elementType, its shape from value's dim attribute (else
// its length), into the R-held VARIANT's heap VARIANT; NULL gives a null
// SAFEARRAY pointer.
void makeArray(SEXP value, VARTYPE elementType, SEXP lbound, VARIANT* out) {
  if (vartypeSize(elementType) == 0)
    Rf_error("Can't make an array of VARTYPE %d", (int)elementType);
  if (value == R_NilValue) {
    V_VT(out) = VT_ARRAY | elementType;
    V_ARRAY(out) = nullptr;
    return;
  }
  if (!Rf_isVectorAtomic(value) && TYPEOF(value) != VECSXP)
    Rf_error("An array VARIANT is made from a vector or a list");
  if (TYPEOF(lbound) != INTSXP || XLENGTH(lbound) == 0) Rf_error("lbound must be integer");
  SEXP dims = Rf_getAttrib(value, R_DimSymbol);
  int numDims = dims == R_NilValue ? 1 : (int)XLENGTH(dims);
  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  for (int d = 0; d < numDims; ++d) {
    long long lower = INTEGER(lbound)[d % XLENGTH(lbound)];
    long long count = dims == R_NilValue ? (long long)Rf_xlength(value) : INTEGER(dims)[d];
    if (lower == NA_INTEGER) Rf_error("lbound must not be NA");
    // Every index, and the upper bound a client reads, must fit a LONG.
    if (lower + count - 1 > 2147483647LL || lower + count - 1 < -2147483647LL - 1)
      Rf_error("Dimension %d: a lower bound of %lld with %lld elements does not fit a LONG",
               d + 1, lower, count);
    bounds[d].cElements = (ULONG)count;
    bounds[d].lLbound = (LONG)lower;
  }
  SAFEARRAY* arr = SafeArrayCreate(elementType, (UINT)numDims, bounds);
  if (arr == nullptr) Rf_error("Can't create an array of VARTYPE %d", (int)elementType);
  // Owned by the R-held VARIANT from here on, also if filling it fails.
  V_VT(out) = VT_ARRAY | elementType;
  V_ARRAY(out) = arr;
  fillArray(arr, elementType, value, numDims, bounds);
}

// The VARIANT of an R-held VARIANT or of a VARIANT holder.
VARIANT* variantOf(SEXP v) {
  VARIANT* var = carriedVariant(v);
  if (var != nullptr) return var;
  // A holder whose ref is of another kind gets holderPointer's message.
  if (ISSInstanceOf(v, "VARIANT")) holderPointer(v);
  Rf_error("Not a VARIANT: expected what variant() or rToVariant() returns, or a VARIANT holder");
}

// A named list built field by field; its two vectors stay protected until
// finish().
class Fields {
 public:
  Fields() : n(0) {
    values = PROTECT(Rf_allocVector(VECSXP, capacity));
    names = PROTECT(Rf_allocVector(STRSXP, capacity));
  }
  void add(const char* name, SEXP value) {
    SET_VECTOR_ELT(values, n, value);
    SET_STRING_ELT(names, n, Rf_mkChar(name));
    ++n;
  }
  SEXP finish() {
    SEXP result = PROTECT(Rf_lengthgets(values, n));
    SEXP resultNames = PROTECT(Rf_lengthgets(names, n));
    Rf_setAttrib(result, R_NamesSymbol, resultNames);
    UNPROTECT(4);
    return result;
  }

 private:
  static const int capacity = 8;
  SEXP values;
  SEXP names;
  int n;
};

SEXP describe(VARIANT* var);

SEXP pointerText(const void* pointer) {
  if (pointer == nullptr) return R_NilValue;
  char text[64];
  snprintf(text, sizeof text, "%p", pointer);
  return Rf_mkString(text);
}

void describeArray(VARIANT* var, Fields& fields) {
  VARTYPE elementType = V_VT(var) & ~(VT_ARRAY | VT_BYREF);
  SAFEARRAY* arr = V_VT(var) & VT_BYREF ? *V_ARRAYREF(var) : V_ARRAY(var);
  fields.add("elementType", Rf_ScalarInteger(elementType));
  int numDims = arr == nullptr ? 0 : (int)SafeArrayGetDim(arr);
  SEXP dims = Rf_allocVector(INTSXP, numDims);
  fields.add("dims", dims);
  SEXP lbounds = Rf_allocVector(INTSXP, numDims);
  fields.add("lbounds", lbounds);
  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  R_xlen_t count = 1;
  for (int d = 0; d < numDims; ++d) {
    HRESULT hr = arrayDimension(arr, (UINT)d + 1, &bounds[d]);
    if (FAILED(hr)) statusError(hr, "Can't get the bounds of array: ");
    INTEGER(dims)[d] = (int)bounds[d].cElements;
    INTEGER(lbounds)[d] = (int)bounds[d].lLbound;
    if (__builtin_mul_overflow(count, (R_xlen_t)bounds[d].cElements, &count))
      Rf_error("The array has too many elements to describe");
  }
  if (numDims == 0 || !arrayElementsConvertible(arr, elementType)) {
    fields.add("elements", R_NilValue);
    return;
  }
  SEXP elements = Rf_allocVector(VECSXP, count);
  fields.add("elements", elements);
  LONG* indices = firstIndex(bounds, numDims);
  // Elements may be arrays again.
  nestedConversion(1, [&] {
    for (R_xlen_t k = 0; k < count; ++k, nextArrayIndex(indices, bounds, numDims)) {
      RTransientMemory transient;
      VARIANT element;
      HRESULT hr = fetchArrayElement(arr, elementType, indices, &element);
      if (FAILED(hr)) makeError("an array element", elementType, hr);
      SET_VECTOR_ELT(elements, k, consumeCopy(&element, describe));
    }
  });
}

// The number a numeric, boolean or status VARIANT holds, exactly: an integer
// for the types whose values all fit R's integers; R NULL for other types.
SEXP numberValue(VARIANT* var) {
  switch (V_VT(var)) {
    case VT_I1:
      return Rf_ScalarInteger(V_I1(var));
    case VT_UI1:
      return Rf_ScalarInteger(V_UI1(var));
    case VT_I2:
      return Rf_ScalarInteger(V_I2(var));
    case VT_UI2:
      return Rf_ScalarInteger(V_UI2(var));
    case VT_I4:
    case VT_HRESULT:
      return Rf_ScalarInteger(V_I4(var));
    case VT_INT:
      return Rf_ScalarInteger(V_INT(var));
    case VT_BOOL:
      return Rf_ScalarInteger(V_BOOL(var));
    case VT_ERROR:
      return Rf_ScalarInteger(V_ERROR(var));
    case VT_UI4:
      return Rf_ScalarReal(V_UI4(var));
    case VT_UINT:
      return Rf_ScalarReal(V_UINT(var));
    case VT_I8:
      return Rf_ScalarReal((double)V_I8(var));
    case VT_UI8:
      return Rf_ScalarReal((double)V_UI8(var));
    case VT_R4:
      return Rf_ScalarReal(V_R4(var));
    case VT_R8:
      return Rf_ScalarReal(V_R8(var));
    case VT_CY:
      return Rf_ScalarReal((double)V_CY(var).int64 / 10000.0);
    case VT_DATE:
      return Rf_ScalarReal(V_DATE(var));
    case VT_DECIMAL: {
      VARIANT number;
      VariantInit(&number);
      VariantChangeType(&number, var, 0, VT_R8);
      return Rf_ScalarReal(V_VT(&number) == VT_R8 ? V_R8(&number) : NA_REAL);
    }
    default:
      return R_NilValue;
  }
}

SEXP describe(VARIANT* var) {
  VARTYPE vt = V_VT(var);
  Fields fields;
  fields.add("type", Rf_ScalarInteger(vt));
  if (vt & VT_ARRAY) {
    if ((vt & VT_BYREF) && V_ARRAYREF(var) == nullptr)
      fields.add("target", R_NilValue);
    else
      describeArray(var, fields);
  } else if (vt & VT_BYREF) {
    // Described where it is, so that a chain shows every link.
    SEXP target = R_NilValue;
    VARTYPE base = vt & ~VT_BYREF;
    if (V_BYREF(var) != nullptr && isTargetType(base)) {
      VARIANT view;
      viewTarget(V_BYREF(var), base, &view);
      target = describe(&view);
    }
    fields.add("target", target);
  } else if (vt == VT_BSTR) {
    BSTR text = V_BSTR(var);
    fields.add("value", text == nullptr ? R_NilValue : scalarString(FromBstr(text)));
    fields.add("length", Rf_ScalarInteger(text == nullptr ? 0 : (int)SysStringLen(text)));
  } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    fields.add("pointer", pointerText(V_UNKNOWN(var)));
  } else {
    fields.add("value", numberValue(var));
    if (vt == VT_DECIMAL) {
      fields.add("scale", Rf_ScalarInteger(V_DECIMAL(var).scale));
      fields.add("sign", Rf_ScalarInteger(V_DECIMAL(var).sign));
    }
  }
  return fields.finish();
}

// A copy of src for one conversion. VARIANTs of types the platform does not
// copy hold no resources here (the toolkit makes them with their tag alone),
// so their bits are copied.
void copyForConversion(VARIANT* copy, VARIANT* src) {
  VariantInit(copy);
  HRESULT hr = VariantCopy(copy, src);
  if (SUCCEEDED(hr)) return;
  VARTYPE vt = V_VT(src);
  VARTYPE base = vt & VT_TYPEMASK;
  if (((vt & VT_ARRAY) && !(vt & VT_BYREF)) || base == VT_BSTR || base == VT_DISPATCH ||
      base == VT_UNKNOWN || base == VT_RECORD)
    makeError("a copy", vt, hr);
  memcpy(copy, src, sizeof(VARIANT));
}

}  // namespace

extern "C" SEXP R_variant(SEXP value, SEXP type, SEXP lbound) {
  int code = Rf_asInteger(type);
  if (code == NA_INTEGER || code < 0 || code > 0xFFFF) Rf_error("Not a VARTYPE");
  VARTYPE vt = (VARTYPE)code;
  if (vt & VT_BYREF) Rf_error("By-reference VARIANTs are made by variant() itself");
  if ((vt & VT_TYPEMASK) == VT_RECORD) Rf_error("variant() can't make VT_RECORD VARIANTs");
  VARIANT* heap = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(heap));
  if (vt & VT_ARRAY)
    makeArray(value, vt & ~VT_ARRAY, lbound, heap);
  else
    makeScalar(value, vt, heap);
  UNPROTECT(1);
  return result;
}

// A by-reference VARIANT pointing into `target`, an R-held VARIANT of the
// base type that it keeps alive (NULL for a null pointer). A
// VT_BYREF|VT_VARIANT points at a VARIANT of its own holding `target`
// converted (NULL an empty one: a callee writes through it); a
// by-reference R-held VARIANT stays one there, making a chain.
extern "C" SEXP R_variantByRef(SEXP target, SEXP type) {
  int code = Rf_asInteger(type);
  if (code == NA_INTEGER || !(code & VT_BYREF)) Rf_error("Not a by-reference VARTYPE");
  VARTYPE base = (VARTYPE)code & ~VT_BYREF;
  void* pointer = nullptr;
  SEXP owner = target;
  PROTECT_INDEX ownerIndex;
  PROTECT_WITH_INDEX(owner, &ownerIndex);
  if (target != R_NilValue || base == VT_VARIANT) {
    if (base == VT_VARIANT) {
      VARIANT* inner = allocHeapVariant();
      owner = makeRHeldVariant(inner);
      REPROTECT(owner, ownerIndex);
      R_SetExternalPtrProtected(owner, target);
      convertArgumentToCOM(target, inner);
      pointer = inner;
    } else {
      VARIANT* inner = rHeldVariant(target);
      if (inner == nullptr)
        Rf_error("The target of a by-reference VARIANT must be an R-held VARIANT");
      if (V_VT(inner) != base)
        Rf_error("The target's type is not the by-reference VARIANT's base type");
      pointer = base == VT_DECIMAL ? (void*)&V_DECIMAL(inner) : (void*)&V_BYREF(inner);
    }
  }
  VARIANT* heap = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(heap));
  R_SetExternalPtrProtected(result, owner);
  V_VT(heap) = (VARTYPE)code;
  V_BYREF(heap) = pointer;
  UNPROTECT(2);
  return result;
}

extern "C" SEXP R_variantInfo(SEXP v) { return describe(variantOf(v)); }

// Converts a copy of v as the arguments of a client's call are converted;
// with `fun`, calls fun(value) while the call's references are live and
// returns its result. References are dead once this returns.
extern "C" SEXP R_variantToR(SEXP v, SEXP fun) {
  VARIANT* src = variantOf(v);
  setConversionSite(conversionOfValue);
  SEXP box = PROTECT(Rf_allocVector(VECSXP, 1));
  // An array's conversion only reads it: no copy of a million elements.
  if ((V_VT(src) & VT_ARRAY) && !(V_VT(src) & VT_BYREF) && fun == R_NilValue) {
    SET_VECTOR_ELT(box, 0, R_convertDCOMObjectToR(src));
    UNPROTECT(1);
    return VECTOR_ELT(box, 0);
  }
  VARIANT copy;
  copyForConversion(&copy, src);
  CallReferenceScope references;
  guardUnwind(
      [&] {
        SEXP value = PROTECT(R_convertDCOMObjectToR(&copy));
        SET_VECTOR_ELT(box, 0, value);
        if (fun != R_NilValue) {
          SEXP call = PROTECT(Rf_lang2(fun, value));
          SET_VECTOR_ELT(box, 0, Rf_eval(call, R_GlobalEnv));
          UNPROTECT(1);
        }
        UNPROTECT(1);
      },
      [&] {
        references.close();
        VariantClear(&copy);
      });
  references.close();
  VariantClear(&copy);
  UNPROTECT(1);
  return VECTOR_ELT(box, 0);
}

extern "C" SEXP R_rToVariant(SEXP x) {
  VARIANT* heap = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(heap));
  R_convertRObjectToDCOM(x, heap);
  UNPROTECT(1);
  return result;
}

extern const R_CallMethodDef converterCallMethods[] = {
    QUILL_CALL(R_getDynamicVariantValue, 1),
    QUILL_CALL(R_setDynamicVariantValue, 2),
    QUILL_CALL(R_create2DArray, 1),
    QUILL_CALL(R_dataFrameArray, 4),
    QUILL_CALL(R_createVariant, 1),
    QUILL_CALL(R_setVariant, 3),
    QUILL_CALL(R_variant, 3),
    QUILL_CALL(R_variantByRef, 2),
    QUILL_CALL(R_variantInfo, 1),
    QUILL_CALL(R_variantToR, 2),
    QUILL_CALL(R_rToVariant, 1),
    {nullptr, nullptr, 0},
};
