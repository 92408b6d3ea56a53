// The enumerator a server hands out for DISPID_NEWENUM: an IEnumVARIANT
// over a list of R values, each converted as a result is when a client
// fetches it.
#include <new>
#include <utility>

#include "base/preserved.h"  // for PreservedValue
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/converters.h"
#include "log/errorLog.h"
#include "registration.h"
#include "server/comBoundary.h"

namespace {

class RCOMEnumerator : public IEnumVARIANT {
 public:
  // items: a list.
  RCOMEnumerator(PreservedValue&& items, ULONG position)
      : m_items(std::move(items)), m_position(position), m_cRef(1) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEnumVARIANT)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IEnumVARIANT*>(this);
    AddRef();
    return S_OK;
  }

  STDMETHOD_(ULONG, AddRef)() { return (ULONG)InterlockedIncrement(&m_cRef); }

  STDMETHOD_(ULONG, Release)() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count != 0) return (ULONG)count;
    delete this;
    return 0;
  }

  // Fetches up to celt items into rgVar; S_FALSE when fewer remained. A
  // null pCeltFetched is allowed only for a single item.
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
    if (pCeltFetched != nullptr) *pCeltFetched = 0;
    if (pCeltFetched == nullptr && celt > 1) return E_INVALIDARG;
    if (rgVar == nullptr && celt > 0) return E_INVALIDARG;
    ULONG count = celt < remaining() ? celt : remaining();
    for (ULONG i = 0; i < count; ++i) VariantInit(&rgVar[i]);
    RTransientMemory transient;
    ULONG done = 0;
    std::string message;
    bool converted = runTrapped(
        [&] {
          for (; done < count; ++done)
            R_convertRObjectToDCOM(VECTOR_ELT(m_items, (R_xlen_t)(m_position + done)), &rgVar[done]);
        },
        &message);
    if (!converted) {
      // The item that failed may hold part of its value; nothing of this
      // call is the client's.
      for (ULONG i = 0; i <= done && i < count; ++i) VariantClear(&rgVar[i]);
      traceFailure("<RCOMEnumerator::Next> item %lu failed: %s\n",
                (unsigned long)(m_position + done + 1), message.c_str());
      return E_FAIL;
    }
    m_position += count;
    if (pCeltFetched != nullptr) *pCeltFetched = count;
    return count == celt ? S_OK : S_FALSE;
  }

  STDMETHOD(Skip)(ULONG celt) {
    ULONG count = celt < remaining() ? celt : remaining();
    m_position += count;
    return count == celt ? S_OK : S_FALSE;
  }

  STDMETHOD(Reset)() {
    m_position = 0;
    return S_OK;
  }

  // A new enumerator over the same items, at the same position.
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    PreservedValue items;
    if (!runTrapped([&] { items.reset(m_items); })) return E_OUTOFMEMORY;
    RCOMEnumerator* clone = new (std::nothrow) RCOMEnumerator(std::move(items), m_position);
    if (clone == nullptr) return E_OUTOFMEMORY;
    *ppEnum = clone;
    return S_OK;
  }

 private:
  ~RCOMEnumerator() = default;
  ULONG remaining() const { return (ULONG)XLENGTH(m_items) - m_position; }

  PreservedValue m_items;
  ULONG m_position;
  LONG m_cRef;
};

}  // namespace

// A new enumerator over items as an R-held VT_UNKNOWN VARIANT, which owns
// the enumerator's first count: a server answers DISPID_NEWENUM with it.
extern "C" SEXP R_newEnumerator(SEXP items) {
  if (TYPEOF(items) != VECSXP) Rf_error("An enumerator walks a list");
  if (XLENGTH(items) > (R_xlen_t)0xFFFFFFFEUL) Rf_error("Too many items for an enumerator");
  // Made empty first, so that an R error below leaves nothing held.
  VARIANT* heap = allocHeapVariant();
  SEXP held = PROTECT(makeRHeldVariant(heap));
  PreservedValue keptItems(items);
  RCOMEnumerator* enumerator = new (std::nothrow) RCOMEnumerator(std::move(keptItems), 0);
  if (enumerator == nullptr) {
    keptItems.release();  // the error's jump skips its destructor
    Rf_error("No memory for an enumerator");
  }
  V_VT(heap) = VT_UNKNOWN;
  V_UNKNOWN(heap) = enumerator;
  UNPROTECT(1);
  return held;
}

extern const R_CallMethodDef enumeratorCallMethods[] = {
    QUILL_CALL(R_newEnumerator, 1),
    {nullptr, nullptr, 0},
};
