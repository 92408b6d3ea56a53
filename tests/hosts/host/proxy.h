// Forwarding proxies: the IDispatch the engine sees for each object of the
// R side. Every GetIDsOfNames and Invoke goes to R over the channel; the
// final Release tells R to let go of the object.
#ifndef HOST_PROXY_H
#define HOST_PROXY_H

#include <map>
#include <string>

#include "base/typeDescription.h"
#include "platform/com_object.h"
#include "testsupport/hostWire.h"

class Proxy final : public ComObject<IDispatch> {
 public:
  // A new count on the proxy of R's object id (made on first use).
  static Proxy* forId(uint32_t id);
  // The proxy behind an interface the engine hands back, or null for an
  // object of the engine's own.
  static Proxy* fromInterface(IUnknown* object);

  uint32_t id() const { return objectId; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;

 private:
  explicit Proxy(uint32_t id) : objectId(id) {}
  // The last count went: R lets go of its object.
  ~Proxy() override;
  // The name a dispatch identifier was looked up under, for the call log.
  std::wstring nameOf(DISPID id) const;
  // The library made of what R's type information says of the object,
  // asked once; null when the object describes no type.
  ITypeLib* typeLibrary();

  uint32_t objectId;
  std::map<DISPID, std::wstring> names;
  bool typeAsked = false;
  ITypeLib* library = nullptr;
};

// Object ids for the wire on the host's side: proxies travel as R's ids,
// anything else is the engine's own and cannot cross.
class ProxyIds : public hostwire::ObjectIds {
 public:
  uint32_t idOf(IUnknown* object, VARTYPE vt) override;
  bool objectOf(uint32_t id, VARTYPE vt, IUnknown** object) override;

  bool sawForeign = false;
};

// Live proxies, for the check that the engine released all at the end.
size_t liveProxies();

#endif
