// The client side of enumeration: walking an object's IEnumVARIANT from R,
// as a client's For Each does, and each of its calls alone.
#include "base/COMError.h"
#include "base/trap.h"
#include "client/client.h"
#include "convert/converters.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"

namespace {

// Items fetched per Next while walking.
constexpr ULONG kBatch = 16;

// The IEnumVARIANT of obj (a reference, a server handle, or an R-held
// VARIANT holding an interface), with a count the caller gives back. With
// consume, an R-held VARIANT is cleared once asked, whatever the answer.
IEnumVARIANT* enumeratorOf(SEXP obj, bool consume = false) {
  IUnknown* unknown = nullptr;
  VARIANT* held = rHeldVariant(obj);
  if (held == nullptr) {
    unknown = interfaceOf(obj);
  } else if (V_VT(held) == VT_UNKNOWN || V_VT(held) == VT_DISPATCH) {
    unknown = V_UNKNOWN(held);
  }
  bool interfaceType = held == nullptr || V_VT(held) == VT_UNKNOWN || V_VT(held) == VT_DISPATCH;
  IEnumVARIANT* enumerator = nullptr;
  HRESULT hr = E_NOINTERFACE;
  if (unknown != nullptr) hr = unknown->QueryInterface(IID_IEnumVARIANT, (void**)&enumerator);
  if (consume && held != nullptr) VariantClear(held);
  if (!interfaceType) Rf_error("The object's answer to DISPID_NEWENUM is not an interface");
  if (unknown == nullptr) noInterfaceError("DISPID_NEWENUM");
  if (FAILED(hr)) COMError(hr);
  if (enumerator == nullptr) noInterfaceError("QueryInterface(IID_IEnumVARIANT)");
  return enumerator;
}

ULONG countFrom(SEXP celt) {
  double n = Rf_asReal(celt);
  if (!(n >= 0 && n <= 4294967295.0)) Rf_error("celt must be a whole number from 0 to 2^32 - 1");
  return (ULONG)n;
}

// Converts the first `fetched` of batch into list from position *n on,
// growing list as needed; each is cleared as it is converted.
SEXP appendItems(SEXP list, PROTECT_INDEX index, VARIANT* batch, ULONG fetched, R_xlen_t* n) {
  for (ULONG i = 0; i < fetched; ++i) {
    if (*n == XLENGTH(list)) REPROTECT(list = Rf_xlengthgets(list, 2 * XLENGTH(list) + kBatch), index);
    SET_VECTOR_ELT(list, (*n)++, convertCopyToR(&batch[i]));
  }
  return list;
}

void clearBatch(VARIANT* batch, ULONG n) {
  for (ULONG i = 0; i < n; ++i) VariantClear(&batch[i]);
}

}  // namespace

// Every item of obj's enumerator, from where it stands to its end, as a
// list. An R-held VARIANT given as obj is cleared.
extern "C" SEXP R_comEnumItems(SEXP obj) {
  IEnumVARIANT* enumerator = enumeratorOf(obj, true);
  VARIANT batch[kBatch];
  for (VARIANT& item : batch) VariantInit(&item);
  SEXP items = R_NilValue;
  PROTECT_INDEX index;
  PROTECT_WITH_INDEX(items = Rf_allocVector(VECSXP, 0), &index);
  R_xlen_t n = 0;
  guardUnwind(
      [&] {
        for (;;) {
          // An enumerator that never ends can still be interrupted.
          R_CheckUserInterrupt();
          ULONG fetched = 0;
          HRESULT hr = enumerator->Next(kBatch, batch, &fetched);
          if (FAILED(hr)) COMError(hr);
          if (fetched > kBatch) Rf_error("The enumerator fetched more items than asked for");
          items = appendItems(items, index, batch, fetched, &n);
          if (hr != S_OK || fetched < kBatch) break;
        }
      },
      [&] {
        clearBatch(batch, kBatch);
        enumerator->Release();
      });
  enumerator->Release();
  items = Rf_xlengthgets(items, n);
  UNPROTECT(1);
  return items;
}

// One Next of celt items: its status, the count it reported (NA when no
// pCeltFetched was passed) and the items.
extern "C" SEXP R_comEnumNext(SEXP obj, SEXP celt, SEXP passFetched) {
  ULONG count = countFrom(celt);
  bool withFetched = Rf_asLogical(passFetched) == TRUE;
  // One slot more than asked for, to show that nothing is written past celt.
  VARIANT* slots = (VARIANT*)R_alloc((size_t)count + 1, sizeof(VARIANT));
  for (ULONG i = 0; i <= count; ++i) VariantInit(&slots[i]);
  IEnumVARIANT* enumerator = enumeratorOf(obj);
  ULONG fetched = 0;
  HRESULT hr = enumerator->Next(count, slots, withFetched ? &fetched : nullptr);
  enumerator->Release();
  // Without a count, a successful single fetch is the only one there is.
  ULONG got = withFetched ? fetched : (hr == S_OK ? count : 0);
  if (got > count) got = count;
  SEXP items = PROTECT(Rf_allocVector(VECSXP, got));
  guardUnwind(
      [&] {
        for (ULONG i = 0; i < got; ++i) SET_VECTOR_ELT(items, i, convertCopyToR(&slots[i]));
      },
      [&] { clearBatch(slots, count + 1); });
  bool untouched = V_VT(&slots[count]) == VT_EMPTY;
  clearBatch(slots, count + 1);
  SEXP status = PROTECT(Rf_ScalarReal(hr));
  SEXP reported = PROTECT(Rf_ScalarReal(withFetched ? (double)fetched : NA_REAL));
  SEXP beyond = PROTECT(Rf_ScalarLogical(untouched));
  SEXP answer = namedList(
      {{"status", status}, {"fetched", reported}, {"items", items}, {"beyondUntouched", beyond}});
  UNPROTECT(4);
  return answer;
}

extern "C" SEXP R_comEnumSkip(SEXP obj, SEXP celt) {
  ULONG count = countFrom(celt);
  IEnumVARIANT* enumerator = enumeratorOf(obj);
  HRESULT hr = enumerator->Skip(count);
  enumerator->Release();
  return Rf_ScalarReal(hr);
}

extern "C" SEXP R_comEnumReset(SEXP obj) {
  IEnumVARIANT* enumerator = enumeratorOf(obj);
  HRESULT hr = enumerator->Reset();
  enumerator->Release();
  return Rf_ScalarReal(hr);
}

// A clone as a "COMUnknown" reference owning the clone's count.
extern "C" SEXP R_comEnumClone(SEXP obj) {
  IEnumVARIANT* enumerator = enumeratorOf(obj);
  IEnumVARIANT* clone = nullptr;
  HRESULT hr = enumerator->Clone(&clone);
  enumerator->Release();
  if (FAILED(hr)) COMError(hr);
  if (clone == nullptr) noInterfaceError("Clone");
  return R_createRCOMUnknownObject(clone, "COMUnknown");
}

extern const R_CallMethodDef enumerationCallMethods[] = {
    QUILL_CALL(R_comEnumItems, 1),
    QUILL_CALL(R_comEnumNext, 3),
    QUILL_CALL(R_comEnumSkip, 2),
    QUILL_CALL(R_comEnumReset, 1),
    QUILL_CALL(R_comEnumClone, 1),
    {nullptr, nullptr, 0},
};
