// The enumerators a server hands out (IEnumVARIANT, IEnumConnections,
// IEnumConnectionPoints): a position over a source of items shared by an
// enumerator and its clones, and one answer to each client mistake.
#ifndef QUILL_POSITIONALENUMERATOR_H
#define QUILL_POSITIONALENUMERATOR_H

#include <algorithm>  // for std::min
#include <memory>     // for std::shared_ptr
#include <new>        // for std::nothrow

#include "platform/com_object.h"

// Next hands out up to celt items and answers S_FALSE when fewer remained;
// a null count of fetched items is refused (E_INVALIDARG) for more than
// one item and a null array for any; Skip answers S_FALSE past the end;
// Clone starts where its original stands. Source holds the items:
//   ULONG size() const;
//   HRESULT fetch(ULONG first, ULONG count, Item* out);
// fetch fills out[0, count) with items the caller owns, or fails and
// leaves nothing there that the caller must free.
template <class Interface, class Item, class Source>
class PositionalEnumerator final : public ComObject<Interface> {
 public:
  explicit PositionalEnumerator(std::shared_ptr<Source> source, ULONG position = 0)
      : m_source(std::move(source)), m_position(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, Item* items, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (fetched == nullptr && celt > 1) return E_INVALIDARG;
    if (items == nullptr && celt > 0) return E_INVALIDARG;
    ULONG count = std::min(celt, remaining());
    HRESULT hr = m_source->fetch(m_position, count, items);
    if (FAILED(hr)) return hr;
    m_position += count;
    if (fetched != nullptr) *fetched = count;
    return count == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    ULONG count = std::min(celt, remaining());
    m_position += count;
    return count == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new (std::nothrow) PositionalEnumerator(m_source, m_position);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  ULONG remaining() const { return m_source->size() - m_position; }

  std::shared_ptr<Source> m_source;
  ULONG m_position;
};

#endif
