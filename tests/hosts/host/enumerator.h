// An IEnumVARIANT of the host's own over items R sent, for an engine's
// For Each.
#ifndef HOST_ENUMERATOR_H
#define HOST_ENUMERATOR_H

#include <vector>

#include "platform/com_object.h"

class ItemEnumerator final : public ComObject<IEnumVARIANT> {
 public:
  // Takes over the items.
  explicit ItemEnumerator(std::vector<VARIANT> items) : items(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override;

 private:
  ~ItemEnumerator() override;

  std::vector<VARIANT> items;
  size_t position = 0;
};

#endif
