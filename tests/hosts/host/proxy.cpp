#include "proxy.h"

#include <cstring>

#include "channel.h"
#include "enumerator.h"
#include "server/typeInfo.h"
#include "shapes.h"
#include "testsupport/typeWire.h"

using hostwire::Reader;
using hostwire::Writer;

// The map holds plain pointers without a count. forId adds an entry and the final Release removes
// it before the proxy is deleted.
static std::map<uint32_t, Proxy*> proxies;

size_t liveProxies() { return proxies.size(); }

Proxy* Proxy::forId(uint32_t id) {
  auto known = proxies.find(id);
  if (known != proxies.end()) {
    // A known proxy gains a count and a new one starts at one, so either way the caller owes one
    // Release.
    known->second->AddRef();
    return known->second;
  }
  Proxy* proxy = new Proxy(id);
  proxies[id] = proxy;
  return proxy;
}

Proxy* Proxy::fromInterface(IUnknown* object) {
  // Compares addresses without a QueryInterface. This works because Proxy has a single base chain,
  // so its IDispatch and IUnknown pointers are equal.
  for (const auto& entry : proxies)
    if (static_cast<IUnknown*>(entry.second) == object) return entry.second;
  return nullptr;
}

uint32_t ProxyIds::idOf(IUnknown* object, VARTYPE) {
  Proxy* proxy = Proxy::fromInterface(object);
  if (proxy != nullptr) return proxy->id();
  // The writer carries on with the placeholder id; this flag is how Invoke learns that the value
  // can't be sent.
  sawForeign = true;
  return hostwire::kForeignObject;
}

// kForeignObject names none of R's objects, so no proxy is made for it. Otherwise the count taken
// by forId passes to the caller.
bool ProxyIds::objectOf(uint32_t id, VARTYPE, IUnknown** object) {
  if (id == hostwire::kForeignObject) return false;
  *object = Proxy::forId(id);
  return true;
}

Proxy::~Proxy() {
  proxies.erase(objectId);
  if (library != nullptr) library->Release();
  Writer message;
  message.u8(hostwire::kRelease);
  message.u32(objectId);
  channel::send(message);
}

ITypeLib* Proxy::typeLibrary() {
  if (typeAsked) return library;
  // Set before the request, so a refusal or a malformed description is remembered too and later
  // calls get null without asking R again.
  typeAsked = true;
  Writer message;
  message.u8(hostwire::kType);
  message.u32(objectId);
  std::vector<uint8_t> reply = channel::request(message, hostwire::kTypeReply);
  Reader in(reply.data() + 1, reply.size() - 1);
  HRESULT hr = (HRESULT)in.u32();
  // Compared with S_OK instead of tested with FAILED, so another success code such as S_FALSE also
  // means that no description follows.
  if (hr != S_OK) return nullptr;
  auto description = std::make_shared<TypeDescription>();
  if (!hostwire::readDescription(in, description.get()) || !in.atEnd()) {
    channel::output(L"host: malformed type description from R");
    return nullptr;
  }
  library = newDescribedLibrary(description);
  return library;
}

// The engine gets type information of the host's own, made of what the R
// object's ITypeInfo says: ITypeInfo calls do not cross the wire.
HRESULT Proxy::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = typeLibrary() != nullptr ? 1 : 0;
  return S_OK;
}

HRESULT Proxy::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Answers in step with GetTypeInfoCount: where that gives 0, this gives E_NOTIMPL for whatever
  // index is asked.
  if (typeLibrary() == nullptr) return E_NOTIMPL;
  if (index != 0) return DISP_E_BADINDEX;
  *info = describedType(library, describedInterface);
  return *info != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT Proxy::GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) {
  Writer message;
  message.u8(hostwire::kNames);
  message.u32(objectId);
  message.u32(n);
  for (UINT i = 0; i < n; ++i) message.string(names[i], (uint32_t)wcslen(names[i]));
  std::vector<uint8_t> reply = channel::request(message, hostwire::kNamesReply);
  Reader in(reply.data() + 1, reply.size() - 1);
  HRESULT hr = (HRESULT)in.u32();
  for (UINT i = 0; i < n; ++i) {
    // Identifiers are read after a failure status too, as some names may be known and others not.
    // Those found are kept for nameOf; this-> is needed because the parameter hides the member.
    ids[i] = (DISPID)in.u32();
    if (ids[i] != DISPID_UNKNOWN) this->names[ids[i]] = names[i];
  }
  return hr;
}

// The fixed identifiers come first, so a default member looked up under its own name is still
// logged as DISPID_VALUE. An identifier that was not looked up, say 7, is logged as "7".
std::wstring Proxy::nameOf(DISPID id) const {
  switch (id) {
    case DISPID_VALUE:
      return L"DISPID_VALUE";
    case DISPID_NEWENUM:
      return L"DISPID_NEWENUM";
    case DISPID_PROPERTYPUT:
      return L"DISPID_PROPERTYPUT";
  }
  auto known = names.find(id);
  if (known != names.end()) return known->second;
  return std::to_wstring(id);
}

// Writes a value R sent into the end of the engine's by-reference chain,
// coerced to a typed slot's type, as the library writes a client's
// variable in process: the old value is cleared and the new one put in its
// place, arrays included (a fixed-size array too: the variable then holds
// the server's array). Takes over *value; a failure is the call's.
static HRESULT storeReference(VARIANT* arg, VARIANT* value) {
  hostwire::ChainEnd end = hostwire::chainEnd(arg);
  if (end.type == VT_VARIANT) {
    VARIANT* slot = static_cast<VARIANT*>(end.slot);
    // A VARIANT slot can hold whatever type was sent, so the value moves in bit for bit and the
    // caller must not clear it afterwards.
    VariantClear(slot);
    *slot = *value;
    return S_OK;
  }
  VARIANT coerced;
  VariantInit(&coerced);
  // Converted before the old value is touched, so a failure leaves the variable as it was: the
  // string "abc" for a long slot ends here with DISP_E_TYPEMISMATCH.
  HRESULT hr = VariantChangeType(&coerced, value, 0, end.type);
  VariantClear(value);
  if (FAILED(hr)) return hr;
  VARIANT old = hostwire::viewOf(end.type, end.slot);
  // Clearing can be refused, for example for a locked array. The new value is then dropped.
  hr = VariantClear(&old);
  if (FAILED(hr)) {
    VariantClear(&coerced);
    return hr;
  }
  // Only the data is copied, and a string, object or array in it now belongs to the slot. That is
  // why coerced is not cleared on this path.
  memcpy(end.slot, hostwire::dataOf(&coerced, end.type), referenceTargetSize(end.type));
  return S_OK;
}

// Arguments appear in rgvarg order, so the script's last argument is printed first. namedNames
// must hold cNamedArgs entries.
static std::wstring callShape(const std::wstring& member, WORD flags, const DISPPARAMS* params,
                              const VARIANT* result, const std::wstring* namedNames) {
  std::wstring shape = L"shape: " + member + L" " + flagsName(flags) + L" (";
  for (UINT i = 0; i < params->cArgs; ++i) {
    if (i > 0) shape += L", ";
    shape += argumentShape(params->rgvarg[i]);
  }
  shape += L") named=(";
  for (UINT i = 0; i < params->cNamedArgs; ++i) {
    if (i > 0) shape += L", ";
    shape += namedNames[i];
  }
  return shape + L") result=" + (result != nullptr ? L"yes" : L"no");
}

HRESULT Proxy::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  std::vector<std::wstring> namedNames;
  for (UINT i = 0; i < params->cNamedArgs; ++i)
    namedNames.push_back(nameOf(params->rgdispidNamedArgs[i]));
  // Logged before the arguments are written, so a call refused below for a foreign object shows up
  // too.
  channel::output(callShape(nameOf(id), flags, params, result, namedNames.data()));

  Writer message;
  message.u8(hostwire::kInvoke);
  message.u32(objectId);
  message.u32((uint32_t)id);
  message.u16(flags);
  message.u8(result != nullptr);
  message.u32(params->cArgs);
  message.u32(params->cNamedArgs);
  for (UINT i = 0; i < params->cNamedArgs; ++i) message.u32((uint32_t)params->rgdispidNamedArgs[i]);
  ProxyIds ids;
  for (UINT i = 0; i < params->cArgs; ++i) {
    // A value that can't cross ends the call before anything is sent, so R sees no part of it. The
    // index reported is the one in rgvarg.
    hostwire::writeValue(message, params->rgvarg[i], ids);
    if (ids.sawForeign) {
      // Only the engine can call its own objects.
      if (argErr != nullptr) *argErr = i;
      return DISP_E_TYPEMISMATCH;
    }
  }
  std::vector<uint8_t> reply = channel::request(message, hostwire::kInvokeReply);
  Reader in(reply.data() + 1, reply.size() - 1);
  HRESULT hr = (HRESULT)in.u32();
  hostwire::Targets targets;

  // A kind other than the two handled here leaves *result untouched.
  uint8_t kind = in.u8();
  if (kind == hostwire::kValueResult) {
    VARIANT value;
    // The paths that clear after a failed read rely on readValue leaving the VARIANT in a state
    // VariantClear accepts.
    if (hostwire::readValue(in, &value, ids, targets) && result != nullptr)
      *result = value;
    else
      VariantClear(&value);
  } else if (kind == hostwire::kItemsResult) {
    uint32_t n = in.u32();
    std::vector<VARIANT> items;
    for (uint32_t i = 0; i < n && !in.failed; ++i) {
      VARIANT item;
      if (hostwire::readValue(in, &item, ids, targets))
        items.push_back(item);
      else
        VariantClear(&item);
    }
    IEnumVARIANT* enumerator = new ItemEnumerator(std::move(items));
    // The enumerator's initial count passes to *result. With no result wanted, the Release
    // destroys it, and its items are cleared with it.
    if (result != nullptr) {
      VariantInit(result);
      V_VT(result) = VT_UNKNOWN;
      V_UNKNOWN(result) = enumerator;
    } else {
      enumerator->Release();
    }
  }

  uint32_t written = in.u32();
  for (uint32_t i = 0; i < written && !in.failed; ++i) {
    uint32_t index = in.u32();
    VARIANT value;
    // readValue stands first so that the value's bytes are consumed even when the index is out of
    // range; the next pair is then read from the right place.
    if (!hostwire::readValue(in, &value, ids, targets) || index >= params->cArgs) {
      VariantClear(&value);
      continue;
    }
    HRESULT stored = storeReference(&params->rgvarg[index], &value);
    // A failed store turns a success into a failure, but a failure that is already there is kept.
    if (SUCCEEDED(hr) && FAILED(stored)) hr = stored;
  }

  // Read whether or not the caller passed excep, because the argument index follows it in the
  // reply.
  if (in.u8() != 0) {
    EXCEPINFO filled = {};
    filled.bstrSource = in.bstr();
    filled.bstrDescription = in.bstr();
    filled.scode = (SCODE)in.u32();
    if (excep != nullptr) {
      *excep = filled;
    } else {
      SysFreeString(filled.bstrSource);
      SysFreeString(filled.bstrDescription);
    }
  }
  // The index is read in any case, but passed on only for the two statuses with which Invoke's
  // contract gives it a meaning.
  UINT errorIndex = in.u32();
  if (argErr != nullptr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND))
    *argErr = errorIndex;
  // Tested last, so a reply cut short at any point fails the call whatever status it began with.
  if (in.failed) {
    channel::output(L"host: malformed reply from R");
    return E_UNEXPECTED;
  }
  return hr;
}
