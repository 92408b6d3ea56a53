#include "client/sourceInterface.h"

namespace {

HRESULT guidOf(ITypeInfo* info, GUID* guid, TypeReading* reading, TYPEKIND* kind = nullptr) {
  HeldDesc<TYPEATTR> attr(info);
  HRESULT hr = reading->typeAttr(info, &attr);
  if (FAILED(hr)) return hr;
  *guid = attr->guid;
  if (kind != nullptr) *kind = attr->typekind;
  return S_OK;
}

// The interfaces a class implements, one at a time: the type information of
// each (a new count) and its flags, until visit answers S_OK (found) or a
// failure (a lie); S_FALSE when none did. What the class honestly fails to
// give is passed over. Only the class's own references are followed, one
// step, so that references in a cycle cannot lead the walk on.
template <class Visit>
HRESULT anyImplemented(ITypeInfo* coclass, TypeReading* reading, Visit&& visit) {
  HeldDesc<TYPEATTR> attr(coclass);
  HRESULT hr = reading->typeAttr(coclass, &attr);
  if (FAILED(hr)) return reading->unlessLied(hr);
  WORD count = attr->typekind == TKIND_COCLASS ? attr->cImplTypes : 0;
  attr.reset();
  for (UINT i = 0; i < count; ++i) {
    HREFTYPE reference = 0;
    INT flags = 0;
    Held<ITypeInfo> implemented;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || FAILED(coclass->GetRefTypeOfImplType(i, &reference)))
      continue;
    hr = reading->implementedType(coclass, reference, &implemented);
    if (FAILED(hr)) {
      if (reading->lied()) return hr;
      continue;
    }
    hr = visit(implemented, flags);
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;
}

// The object's IDispatch type information (a new count): S_OK, S_FALSE for
// none, or a failure after a lie.
HRESULT dispatchTypeOf(IUnknown* object, Held<ITypeInfo>* info, TypeReading* reading) {
  Held<IDispatch> dispatch;
  UINT count = 0;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.outVoid())) || dispatch.get() == nullptr ||
      FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0)
    return S_FALSE;
  HRESULT hr = reading->interfaceFrom(info, "GetTypeInfo",
                                      [&](ITypeInfo** got) { return dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, got); });
  return FAILED(hr) ? reading->unlessLied(hr) : S_OK;
}

// The library that holds a type: S_OK, S_FALSE for none, or a failure after a lie.
HRESULT libraryOf(ITypeInfo* info, Held<ITypeLib>* library, TypeReading* reading) {
  UINT index = 0;
  HRESULT hr = reading->interfaceFrom(library, "GetContainingTypeLib",
                                      [&](ITypeLib** got) { return info->GetContainingTypeLib(got, &index); });
  return FAILED(hr) ? reading->unlessLied(hr) : S_OK;
}

// The class of the library that names `described` its default interface.
HRESULT classNaming(ITypeLib* library, const GUID& described, ITypeInfo** found, TypeReading* reading) {
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind = TKIND_MAX;
    Held<ITypeInfo> candidate;
    if (FAILED(library->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) continue;
    HRESULT hr = reading->interfaceFrom(&candidate, "ITypeLib::GetTypeInfo",
                                        [&](ITypeInfo** got) { return library->GetTypeInfo(i, got); });
    if (FAILED(hr)) {
      if (reading->lied()) return hr;
      continue;
    }
    hr = anyImplemented(candidate.get(), reading, [&](Held<ITypeInfo>& implemented, INT flags) {
      GUID guid = GUID_NULL;
      if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != IMPLTYPEFLAG_FDEFAULT) return S_FALSE;
      HRESULT status = guidOf(implemented.get(), &guid, reading);
      if (FAILED(status)) return reading->unlessLied(status);
      return IsEqualGUID(guid, described) ? S_OK : S_FALSE;
    });
    if (hr == S_OK) *found = candidate.release();
    if (hr != S_FALSE) return hr;
  }
  return S_FALSE;
}

// The class that describes the object (a new count): S_OK, S_FALSE for
// none, or a failure after a lie.
HRESULT classTypeOf(IUnknown* object, Held<ITypeInfo>* coclass, TypeReading* reading) {
  Held<IProvideClassInfo> provider;
  if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo, provider.outVoid())) && provider.get() != nullptr) {
    HRESULT hr = reading->interfaceFrom(coclass, "GetClassInfo",
                                        [&](ITypeInfo** got) { return provider->GetClassInfo(got); });
    if (SUCCEEDED(hr) || reading->lied()) return hr;
  }
  Held<ITypeInfo> dispatchType;
  Held<ITypeLib> library;
  GUID described = GUID_NULL;
  HRESULT hr = dispatchTypeOf(object, &dispatchType, reading);
  if (hr != S_OK) return hr;
  hr = guidOf(dispatchType.get(), &described, reading);
  if (FAILED(hr)) return reading->unlessLied(hr);
  hr = libraryOf(dispatchType.get(), &library, reading);
  if (hr != S_OK) return hr;
  return classNaming(library.get(), described, coclass->out(), reading);
}

// A class's default source dispatch interface (a new count).
HRESULT defaultSourceOf(ITypeInfo* coclass, ITypeInfo** found, TypeReading* reading) {
  const INT wanted = IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  return anyImplemented(coclass, reading, [&](Held<ITypeInfo>& implemented, INT flags) {
    GUID guid = GUID_NULL;
    TYPEKIND kind = TKIND_MAX;
    if ((flags & (wanted | IMPLTYPEFLAG_FRESTRICTED)) != wanted) return S_FALSE;
    HRESULT status = guidOf(implemented.get(), &guid, reading, &kind);
    if (FAILED(status)) return reading->unlessLied(status);
    if (kind != TKIND_DISPATCH) return S_FALSE;
    *found = implemented.release();
    return S_OK;
  });
}

}  // namespace

HRESULT sourceTypeOf(IUnknown* object, REFIID iid, ITypeInfo** info, TypeReading* reading) {
  *info = nullptr;
  Held<ITypeInfo> coclass;
  HRESULT hr = classTypeOf(object, &coclass, reading);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    hr = anyImplemented(coclass.get(), reading, [&](Held<ITypeInfo>& implemented, INT flags) {
      GUID guid = GUID_NULL;
      if (!(flags & IMPLTYPEFLAG_FSOURCE)) return S_FALSE;
      HRESULT status = guidOf(implemented.get(), &guid, reading);
      if (FAILED(status)) return reading->unlessLied(status);
      if (!IsEqualGUID(guid, iid)) return S_FALSE;
      *info = implemented.release();
      return S_OK;
    });
    if (hr != S_FALSE) return hr;
  }
  Held<ITypeInfo> dispatchType;
  Held<ITypeLib> library;
  hr = dispatchTypeOf(object, &dispatchType, reading);
  if (hr == S_OK) hr = libraryOf(dispatchType.get(), &library, reading);
  if (hr != S_OK) return hr;
  Held<ITypeInfo> described;
  hr = reading->interfaceFrom(&described, "GetTypeInfoOfGuid",
                              [&](ITypeInfo** got) { return library->GetTypeInfoOfGuid(iid, got); });
  if (FAILED(hr)) return reading->unlessLied(hr);
  *info = described.release();
  return S_OK;
}

HRESULT findDefaultSource(IUnknown* object, IID* iid, ITypeInfo** info, TypeReading* reading) {
  *iid = GUID_NULL;
  *info = nullptr;
  Held<IProvideClassInfo2> provider;
  GUID named = GUID_NULL;
  if (SUCCEEDED(object->QueryInterface(IID_IProvideClassInfo2, provider.outVoid())) && provider.get() != nullptr &&
      SUCCEEDED(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &named)) && !IsEqualGUID(named, GUID_NULL)) {
    *iid = named;
    HRESULT hr = sourceTypeOf(object, named, info, reading);
    return FAILED(hr) ? hr : S_OK;
  }
  Held<ITypeInfo> coclass;
  HRESULT hr = classTypeOf(object, &coclass, reading);
  if (hr != S_OK) return hr;
  Held<ITypeInfo> source;
  hr = defaultSourceOf(coclass.get(), source.out(), reading);
  if (hr != S_OK) return hr;
  hr = guidOf(source.get(), iid, reading);
  if (FAILED(hr)) return hr;
  *info = source.release();
  return S_OK;
}
