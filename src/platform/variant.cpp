// VARIANT lifetime: initialising, clearing what a VARIANT owns, and copying.
// A VARIANT owns its BSTR, its SAFEARRAY and one reference on its interface;
// a by-reference VARIANT owns nothing.
#include <cstring>

#include "platform/oleaut_api.h"
#include "platform/owned_values.h"
#include "platform/vartype_rules.h"
#include "platform/vartype_sizes.h"

using quill_platform::isValidVariantType;
using quill_platform::replaceVariant;

namespace {

// Deep copy of a by-value VARIANT into `dest`, which holds nothing.
HRESULT copyOwned(VARIANTARG* dest, const VARIANTARG* src) {
  VARIANT copy = *src;
  if ((src->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  } else if (src->vt == VT_BSTR) {
    copy.bstrVal = quill_platform::copyBstr(src->bstrVal);
    if (copy.bstrVal == nullptr && src->bstrVal != nullptr) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
    src->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

}  // namespace

HRESULT quill_platform::replaceVariant(VARIANTARG* dest, VARIANT* owned) {
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(owned);
    return hr;
  }
  *dest = *owned;
  return S_OK;
}

void WINAPI VariantInit(VARIANTARG* pvarg) { pvarg->vt = VT_EMPTY; }

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!isValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if ((pvarg->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(pvarg->parray);
    if (FAILED(hr)) return hr;
  } else if (pvarg->vt == VT_BSTR) {
    SysFreeString(pvarg->bstrVal);
  } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal != nullptr) {
    pvarg->punkVal->Release();
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* pvargDest, VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  return copyOwned(pvargDest, pvargSrc);
}

HRESULT WINAPI VariantCopyInd(VARIANT* pvarDest, VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if ((pvargSrc->vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;

  // A by-value view of what the reference points at, still owned there.
  VARTYPE base = pvargSrc->vt & ~VT_BYREF;
  VARIANT view;
  std::memset(&view, 0, sizeof view);
  if (base == VT_VARIANT) {
    // A VARIANT that refers to a value in turn is followed once more; to
    // another VARIANT reference, no further.
    view = *pvargSrc->pvarVal;
    if (view.vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    if (view.vt & VT_BYREF) {
      VARIANT copy;
      VariantInit(&copy);
      HRESULT hr = VariantCopyInd(&copy, &view);
      return FAILED(hr) ? hr : replaceVariant(pvarDest, &copy);
    }
  } else if (base == VT_DECIMAL) {
    view.decVal = *pvargSrc->pdecVal;
    view.vt = VT_DECIMAL;
  } else {
    view.vt = base;
    std::memcpy(&view.llVal, pvargSrc->byref, referenceTargetSize(base));
  }
  if (!isValidVariantType(view.vt)) return DISP_E_BADVARTYPE;

  // Copy before clearing: the destination may be the source itself.
  VARIANT copy;
  HRESULT hr = copyOwned(&copy, &view);
  if (FAILED(hr)) return hr;
  return replaceVariant(pvarDest, &copy);
}
