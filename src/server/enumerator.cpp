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
#include "server/positionalEnumerator.h"

namespace {

// The items of an enumerator and its clones: a list, kept while any of
// them stands.
class RItems {
 public:
  explicit RItems(PreservedValue&& items) : m_items(std::move(items)) {}
  RItems(const RItems&) = delete;
  RItems& operator=(const RItems&) = delete;

  ULONG size() const { return (ULONG)XLENGTH(m_items); }

  HRESULT fetch(ULONG first, ULONG count, VARIANT* out) {
    for (ULONG i = 0; i < count; ++i) VariantInit(&out[i]);
    RTransientMemory transient;
    ULONG done = 0;
    std::string message;
    bool converted = runTrapped(
        [&] {
          for (; done < count; ++done)
            R_convertRObjectToDCOM(VECTOR_ELT(m_items, (R_xlen_t)(first + done)), &out[done]);
        },
        &message);
    if (converted) return S_OK;
    // The item that failed may hold part of its value; nothing of this
    // call is the client's.
    for (ULONG i = 0; i <= done && i < count; ++i) VariantClear(&out[i]);
    traceFailure("<RCOMEnumerator::Next> item %lu failed: %s\n", (unsigned long)(first + done + 1), message.c_str());
    return E_FAIL;
  }

 private:
  PreservedValue m_items;
};

using RCOMEnumerator = PositionalEnumerator<IEnumVARIANT, VARIANT, RItems>;

// A new enumerator that takes over items; null, items left to the caller,
// when memory runs out.
RCOMEnumerator* newEnumerator(PreservedValue&& items) {
  RItems* holder = new (std::nothrow) RItems(std::move(items));
  if (holder == nullptr) return nullptr;
  try {
    // A shared_ptr that cannot be made deletes its holder; made first, it
    // owns the holder before the enumerator's memory is asked for.
    std::shared_ptr<RItems> shared(holder);
    return new RCOMEnumerator(std::move(shared));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// A new enumerator over items as an R-held VT_UNKNOWN VARIANT, which owns
// the enumerator's first count: a server answers DISPID_NEWENUM with it.
extern "C" SEXP R_newEnumerator(SEXP items) {
  if (TYPEOF(items) != VECSXP) Rf_error("An enumerator walks a list");
  if (XLENGTH(items) > (R_xlen_t)0xFFFFFFFEUL) Rf_error("Too many items for an enumerator");
  // Made empty first, so that an R error below leaves nothing held.
  VARIANT* heap = allocHeapVariant();
  SEXP held = PROTECT(makeRHeldVariant(heap));
  // The handle given is let go before any error: it is a temporary.
  RCOMEnumerator* enumerator = newEnumerator(PreservedValue(items));
  if (enumerator == nullptr) Rf_error("No memory for an enumerator");
  V_VT(heap) = VT_UNKNOWN;
  V_UNKNOWN(heap) = enumerator;
  UNPROTECT(1);
  return held;
}

extern const R_CallMethodDef enumeratorCallMethods[] = {
    QUILL_CALL(R_newEnumerator, 1),
    {nullptr, nullptr, 0},
};
