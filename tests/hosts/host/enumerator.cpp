#include "enumerator.h"

ItemEnumerator::~ItemEnumerator() {
  for (VARIANT& item : items) VariantClear(&item);
}

HRESULT ItemEnumerator::Next(ULONG wanted, VARIANT* out, ULONG* fetched) {
  if (out == nullptr) return E_POINTER;
  ULONG given = 0;
  while (given < wanted && position < items.size()) {
    VariantInit(&out[given]);
    HRESULT hr = VariantCopy(&out[given], &items[position]);
    if (FAILED(hr)) return hr;
    ++given;
    ++position;
  }
  if (fetched != nullptr) *fetched = given;
  // With 5 items and position 3, Next(4) gives 2, moves position to 5 and returns S_FALSE.
  return given == wanted ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Skip(ULONG n) {
  size_t left = items.size() - position;
  // Compares n with what is left before adding, so a huge n can't wrap position: with 2 left,
  // Skip(10) moves by 2 and returns S_FALSE.
  position += n < left ? n : left;
  return n <= left ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Reset() {
  position = 0;
  return S_OK;
}

HRESULT ItemEnumerator::Clone(IEnumVARIANT** out) {
  if (out == nullptr) return E_POINTER;
  std::vector<VARIANT> copies(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    VariantInit(&copies[i]);
    VariantCopy(&copies[i], &items[i]);
  }
  ItemEnumerator* clone = new ItemEnumerator(std::move(copies));
  clone->position = position;
  *out = clone;
  return S_OK;
}
