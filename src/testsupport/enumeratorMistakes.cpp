// Test support: the client mistakes every enumerator a server hands out
// (IEnumVARIANT, IEnumConnections, IEnumConnectionPoints) must answer
// alike, made through the virtual table of each.
#include <cstring>

#include "base/heldInterface.h"
#include "convert/converters.h"  // for rHeldVariant
#include "registration.h"
#include "testsupport/connectionPointWalk.h"
#include "testsupport/walkReport.h"

namespace {

bool isEmpty(const VARIANT& item) { return V_VT(&item) == VT_EMPTY; }
bool isEmpty(const CONNECTDATA& item) { return item.pUnk == nullptr; }
bool isEmpty(IConnectionPoint* item) { return item == nullptr; }

void giveBack(VARIANT& item) { VariantClear(&item); }
void giveBack(CONNECTDATA& item) {
  if (item.pUnk != nullptr) item.pUnk->Release();
  item = CONNECTDATA{};
}
void giveBack(IConnectionPoint*& item) {
  if (item != nullptr) item->Release();
  item = nullptr;
}

// The mistakes, in order, on an enumerator standing at its first item;
// then how many items it still walks, and its end.
template <class Enumerator, class Item>
void walkMistakes(Enumerator* enumerator, REFIID iid, Item (&items)[2], WalkReport& r) {
  ULONG fetched = 99;
  r.status("nextTwoUncounted", enumerator->Next(2, items, nullptr));
  r.status("nextIntoNothing", enumerator->Next(1, nullptr, &fetched));
  r.number("nextIntoNothing.fetched", fetched);
  r.status("nextNoneUncounted", enumerator->Next(0, nullptr, nullptr));
  r.status("cloneIntoNothing", enumerator->Clone(nullptr));
  r.status("queryIntoNothing", enumerator->QueryInterface(iid, nullptr));
  r.number("itemsUntouched", isEmpty(items[0]) && isEmpty(items[1]));
  r.status("nextOneUncounted", enumerator->Next(1, items, nullptr));
  double walked = isEmpty(items[0]) ? 0 : 1;
  giveBack(items[0]);
  while (enumerator->Next(1, items, &fetched) == S_OK) {
    ++walked;
    giveBack(items[0]);
  }
  r.number("itemsAfterMistakes", walked);
  r.status("skipPastEnd", enumerator->Skip(1));
  fetched = 99;
  r.status("nextAtEnd", enumerator->Next(1, items, &fetched));
  r.number("nextAtEnd.fetched", fetched);
  giveBack(items[0]);
}

// The enumerator of kind `which` over source, as walkMistakes saw it; the
// status of the calls that made it when there is none.
HRESULT walkEnumerator(SEXP source, const char* which, WalkReport& r) {
  if (std::strcmp(which, "variant") == 0) {
    VARIANT* var = rHeldVariant(source);
    if (var == nullptr || V_VT(var) != VT_UNKNOWN || V_UNKNOWN(var) == nullptr) return E_INVALIDARG;
    Held<IEnumVARIANT> enumerator;
    HRESULT hr = V_UNKNOWN(var)->QueryInterface(IID_IEnumVARIANT, enumerator.outVoid());
    if (FAILED(hr)) return hr;
    VARIANT items[2];
    VariantInit(&items[0]);
    VariantInit(&items[1]);
    walkMistakes(enumerator.get(), IID_IEnumVARIANT, items, r);
    return S_OK;
  }
  Held<IConnectionPoint> point;
  HRESULT hr = eventsPointOf(source, point.out());
  if (std::strcmp(which, "connections") == 0) {
    Held<IEnumConnections> enumerator;
    if (SUCCEEDED(hr)) hr = point->EnumConnections(enumerator.out());
    if (FAILED(hr)) return hr;
    CONNECTDATA items[2] = {};
    walkMistakes(enumerator.get(), IID_IEnumConnections, items, r);
    return S_OK;
  }
  if (std::strcmp(which, "points") != 0) return E_INVALIDARG;
  Held<IConnectionPointContainer> container;
  Held<IEnumConnectionPoints> enumerator;
  if (SUCCEEDED(hr)) hr = point->GetConnectionPointContainer(container.out());
  if (SUCCEEDED(hr)) hr = container->EnumConnectionPoints(enumerator.out());
  if (FAILED(hr)) return hr;
  IConnectionPoint* items[2] = {};
  walkMistakes(enumerator.get(), IID_IEnumConnectionPoints, items, r);
  return S_OK;
}

}  // namespace

// What an enumerator answers to each client mistake: kind "variant" for the
// enumerator an R-held VT_UNKNOWN VARIANT holds, "connections" and "points"
// for those of a server's events, which has at least one connection.
extern "C" SEXP R_testEnumeratorMistakes(SEXP source, SEXP kind) {
  const char* which = CHAR(Rf_asChar(kind));
  WalkReport r;
  HRESULT hr = walkEnumerator(source, which, r);
  if (FAILED(hr)) Rf_error("No enumerator of kind %s: status 0x%08X", which, (unsigned)hr);
  return r.asR();
}

extern const R_CallMethodDef enumeratorMistakeCallMethods[] = {
    QUILL_CALL(R_testEnumeratorMistakes, 2),
    {nullptr, nullptr, 0},
};
