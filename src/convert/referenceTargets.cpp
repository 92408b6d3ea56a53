// What by-reference VARIANTs point to: the storage of a client's variable,
// read as a VARIANT and written with the platform's coercion, through chains
// of VT_BYREF|VT_VARIANT. An array element has the layout of such storage,
// so arrays are coerced element by element with the same operations.
#include <cstring>

#include "convert/converters.h"

namespace {

// No client builds a longer chain; a longer one is a cycle.
const int maxChainLength = 64;

HRESULT coerceArray(VARIANT* value, VARTYPE elementType, VARIANT* out);

}  // namespace

bool isTargetType(VARTYPE type) {
  if (type & VT_VECTOR) return false;
  return vartypeSize(type & ~VT_ARRAY) != 0;
}

VARIANT* lastReference(VARIANT* var) {
  for (int i = 0; i < maxChainLength; ++i) {
    if (V_VT(var) != (VT_BYREF | VT_VARIANT) || V_VARIANTREF(var) == nullptr) return var;
    VARIANT* target = V_VARIANTREF(var);
    if (!(V_VT(target) & VT_BYREF)) return var;
    var = target;
  }
  return nullptr;
}

void viewTarget(const void* target, VARTYPE type, VARIANT* view) {
  VariantInit(view);
  if (type == VT_VARIANT) {
    *view = *static_cast<const VARIANT*>(target);
    return;
  }
  if (type == VT_DECIMAL)
    V_DECIMAL(view) = *static_cast<const DECIMAL*>(target);
  else
    memcpy(&V_BYREF(view), target, referenceTargetSize(type));
  V_VT(view) = type;
}

HRESULT replaceTarget(void* target, VARTYPE type, VARIANT* value) {
  VARIANT old;
  viewTarget(target, type, &old);
  HRESULT hr = VariantClear(&old);
  if (FAILED(hr)) return hr;
  if (type == VT_VARIANT)
    *static_cast<VARIANT*>(target) = *value;
  else if (type == VT_DECIMAL)
    *static_cast<DECIMAL*>(target) = V_DECIMAL(value);
  else
    memcpy(target, &V_BYREF(value), referenceTargetSize(type));
  VariantInit(value);
  return S_OK;
}

HRESULT copyByValue(VARIANT* dest, VARIANT* src) {
  if (!(V_VT(src) & VT_BYREF)) return VariantCopy(dest, src);
  VARIANT* last = lastReference(src);
  if (last == nullptr) return E_INVALIDARG;
  if (V_BYREF(last) == nullptr) return E_POINTER;
  VARTYPE type = V_VT(last) & ~VT_BYREF;
  if (!isTargetType(type)) return DISP_E_BADVARTYPE;
  VARIANT view;
  viewTarget(V_BYREF(last), type, &view);
  return VariantCopy(dest, &view);
}

HRESULT coerceToTarget(VARIANT* value, VARTYPE type, VARIANT* out) {
  VariantInit(out);
  if (type == VT_VARIANT) return VariantCopy(out, value);
  if (type & VT_ARRAY) return coerceArray(value, type & ~VT_ARRAY, out);
  if ((type == VT_DISPATCH || type == VT_UNKNOWN) && V_VT(value) == VT_EMPTY) {
    // R's NULL is the client's Nothing.
    V_VT(out) = type;
    V_UNKNOWN(out) = nullptr;
    return S_OK;
  }
  return VariantChangeType(out, value, 0, type);
}

namespace {

// value, an array or a single value (an array of one element from 0), as an
// array of elementType of the same shape, every element coerced.
HRESULT coerceArray(VARIANT* value, VARTYPE elementType, VARIANT* out) {
  VARTYPE vt = V_VT(value);
  if (vt == (VT_ARRAY | elementType)) return VariantCopy(out, value);
  SAFEARRAY* source = nullptr;
  VARTYPE sourceType = vt & ~VT_ARRAY;
  UINT numDims = 1;
  if (vt & VT_ARRAY) {
    source = V_ARRAY(value);
    if (source == nullptr || !arrayElementsConvertible(source, sourceType))
      return DISP_E_TYPEMISMATCH;
    numDims = SafeArrayGetDim(source);
  }
  SAFEARRAYBOUND* bounds = (SAFEARRAYBOUND*)R_alloc(numDims, sizeof(SAFEARRAYBOUND));
  ULONG count = 1;
  for (UINT d = 0; d < numDims; ++d) {
    bounds[d] = {1, 0};
    if (source != nullptr) {
      HRESULT hr = arrayDimension(source, d + 1, &bounds[d]);
      if (FAILED(hr)) return hr;
    }
    count *= bounds[d].cElements;
  }
  SAFEARRAY* result = SafeArrayCreate(elementType, numDims, bounds);
  if (result == nullptr) return E_OUTOFMEMORY;

  char* from = nullptr;
  char* to = nullptr;
  HRESULT hr = SafeArrayAccessData(result, (void**)&to);
  if (SUCCEEDED(hr) && source != nullptr) hr = SafeArrayAccessData(source, (void**)&from);
  ULONG toSize = SafeArrayGetElemsize(result);
  ULONG fromSize = source == nullptr ? 0 : SafeArrayGetElemsize(source);
  for (ULONG k = 0; SUCCEEDED(hr) && k < count; ++k) {
    VARIANT element, coerced;
    if (source != nullptr)
      viewTarget(from + (size_t)k * fromSize, sourceType, &element);
    else
      element = *value;
    hr = coerceToTarget(&element, elementType, &coerced);
    if (SUCCEEDED(hr)) {
      hr = replaceTarget(to + (size_t)k * toSize, elementType, &coerced);
      if (FAILED(hr)) VariantClear(&coerced);
    }
  }
  if (from != nullptr) SafeArrayUnaccessData(source);
  if (to != nullptr) SafeArrayUnaccessData(result);
  if (FAILED(hr)) {
    SafeArrayDestroy(result);
    return hr;
  }
  V_VT(out) = VT_ARRAY | elementType;
  V_ARRAY(out) = result;
  return S_OK;
}

}  // namespace

HRESULT convertArgumentToCOM(SEXP obj, VARIANT* var) {
  VARIANT* held = carriedVariant(obj);
  if (held != nullptr && (V_VT(held) & VT_BYREF)) return VariantCopy(var, held);
  return R_convertRObjectToDCOM(obj, var);
}
