/*
 * Finds the interface an object fires its events through, and the type information that describes
 * it. An object that names its default source itself is believed first; otherwise the search goes
 * from the object to its class and then through the interfaces that class lists. The class comes
 * from the object's own class information or, failing that, from the type library holding its
 * dispatch interface. Type information is handed out as a raw pointer whose one count the caller
 * must give back, while Held keeps the intermediate interfaces.
 */
#include "client/sourceInterface.h"

#include "base/heldInterface.h"

namespace {

// The attributes belong to info and end with ReleaseTypeAttr, so the values are copied out first.
// On failure *guid and *kind keep what the caller put there.
HRESULT guidOf(ITypeInfo* info, GUID* guid, TYPEKIND* kind = nullptr) {
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  *guid = attr->guid;
  if (kind != nullptr) *kind = attr->typekind;
  info->ReleaseTypeAttr(attr);
  return S_OK;
}

// The interfaces a class implements, one at a time: the type information of
// each (a new count) and its flags, until visit answers true.
template <class Visit>
bool anyImplemented(ITypeInfo* coclass, Visit&& visit) {
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr))) return false;
  // Anything but a coclass counts as having no entries, so the loop is skipped and the answer is
  // false.
  WORD count = attr->typekind == TKIND_COCLASS ? attr->cImplTypes : 0;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    HREFTYPE reference = 0;
    INT flags = 0;
    Held<ITypeInfo> implemented;
    // An entry that cannot be read is passed over, so one broken reference does not hide the
    // entries after it.
    if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || FAILED(coclass->GetRefTypeOfImplType(i, &reference)) ||
        FAILED(coclass->GetRefTypeInfo(reference, implemented.out())) || implemented.get() == nullptr)
      continue;
    // visit gets the holder by reference: it may release() the count to keep it, or leave it to be
    // given back at the end of this turn.
    if (visit(implemented, flags)) return true;
  }
  return false;
}

// The object's IDispatch type information (a new count), or null.
ITypeInfo* dispatchTypeOf(IUnknown* object) {
  Held<IDispatch> dispatch;
  UINT count = 0;
  Held<ITypeInfo> info;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.outVoid())) || dispatch.get() == nullptr ||
      FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0 ||
      FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())))
    return nullptr;
  return info.release();
}

// The class that describes the object (a new count), or null.
ITypeInfo* classTypeOf(IUnknown* object) {
  Held<IProvideClassInfo> provider;
  Held<ITypeInfo> coclass;
  if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, provider.outVoid())) && provider.get() != nullptr &&
      SUCCEEDED(provider->GetClassInfo(coclass.out())) && coclass.get() != nullptr)
    return coclass.release();
  Held<ITypeInfo> dispatchType(dispatchTypeOf(object));
  Held<ITypeLib> library;
  UINT index = 0;
  GUID described = GUID_NULL;
  if (dispatchType.get() == nullptr || FAILED(guidOf(dispatchType.get(), &described)) ||
      FAILED(dispatchType->GetContainingTypeLib(library.out(), &index)) || library.get() == nullptr)
    return nullptr;
  // Without class information, the class is recognised by its default interface. If several
  // classes share that interface, the first in library order is taken.
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind = TKIND_MAX;
    Held<ITypeInfo> candidate;
    if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS ||
        FAILED(library->GetTypeInfo(i, candidate.out())) || candidate.get() == nullptr)
      continue;
    bool namesIt = anyImplemented(candidate.get(), [&](Held<ITypeInfo>& implemented, INT flags) {
      GUID guid = GUID_NULL;
      // Both bits are tested because a class can mark one default among its incoming interfaces
      // and another among its sources: flags 1 match, flags 3 (a default source) do not.
      return (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) == IMPLTYPEFLAG_FDEFAULT &&
             SUCCEEDED(guidOf(implemented.get(), &guid)) && IsEqualGUID(guid, described);
    });
    if (namesIt) return candidate.release();
  }
  return nullptr;
}

// A class's default source dispatch interface (a new count), or null.
ITypeInfo* defaultSourceOf(ITypeInfo* coclass) {
  ITypeInfo* found = nullptr;
  const INT wanted = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  anyImplemented(coclass, [&](Held<ITypeInfo>& implemented, INT flags) {
    GUID guid = GUID_NULL;
    TYPEKIND kind = TKIND_MAX;
    // With wanted 3, flags 3 pass, while 1 (incoming) and 7 (restricted) fail.
    if ((flags & (wanted | IMPLTYPEFLAG_FRESTRICTED)) != wanted ||
        FAILED(guidOf(implemented.get(), &guid, &kind)) || kind != TKIND_DISPATCH)
      return false;
    found = implemented.release();
    return true;
  });
  return found;
}

}  // namespace

ITypeInfo* sourceTypeOf(IUnknown* object, REFIID iid) {
  ITypeInfo* found = nullptr;
  Held<ITypeInfo> coclass(classTypeOf(object));
  if (coclass.get() != nullptr)
    anyImplemented(coclass.get(), [&](Held<ITypeInfo>& implemented, INT flags) {
      GUID guid = GUID_NULL;
      if (!(flags & IMPLTYPEFLAG_FSOURCE) || FAILED(guidOf(implemented.get(), &guid)) || !IsEqualGUID(guid, iid))
        return false;
      found = implemented.release();
      return true;
    });
  if (found != nullptr) return found;
  Held<ITypeInfo> dispatchType(dispatchTypeOf(object));
  Held<ITypeLib> library;
  UINT index = 0;
  // The library is asked by GUID alone, which also serves objects for which no class was found.
  if (dispatchType.get() != nullptr && SUCCEEDED(dispatchType->GetContainingTypeLib(library.out(), &index)) &&
      library.get() != nullptr && FAILED(library->GetTypeInfoOfGuid(iid, &found)))
    found = nullptr;
  return found;
}

HRESULT findDefaultSource(IUnknown* object, IID* iid, ITypeInfo** info) {
  *iid = GUID_NULL;
  *info = nullptr;
  Held<IProvideClassInfo2> provider;
  GUID named = GUID_NULL;
  // A null GUID counts as naming nothing, and the search goes on to the class. A named source
  // gives S_OK even when *info stays null, so callers must test both.
  if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo2, provider.outVoid())) && provider.get() != nullptr &&
      SUCCEEDED(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &named)) && !IsEqualGUID(named, GUID_NULL)) {
    *iid = named;
    *info = sourceTypeOf(object, named);
    return S_OK;
  }
  Held<ITypeInfo> coclass(classTypeOf(object));
  if (coclass.get() == nullptr) return S_FALSE;
  Held<ITypeInfo> source(defaultSourceOf(coclass.get()));
  if (source.get() == nullptr) return S_FALSE;
  HRESULT hr = guidOf(source.get(), iid);
  if (FAILED(hr)) return hr;
  *info = source.release();
  return S_OK;
}
