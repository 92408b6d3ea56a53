// What a server object answers about its type: the description R code gave
// it, the type library made from it on the first request (then kept), and
// the IProvideClassInfo2 face through which clients find its class and its
// events.
#ifndef QUILL_SERVERTYPEINFO_H
#define QUILL_SERVERTYPEINFO_H

#include <memory>

#include "base/typeDescription.h"
#include "platform/com_object.h"

class ServerTypeInfo {
 public:
  // owner answers the provider's IUnknown calls: it is one object with it.
  explicit ServerTypeInfo(IUnknown* owner) : m_provider(owner, this) {}
  ~ServerTypeInfo();
  ServerTypeInfo(const ServerTypeInfo&) = delete;
  ServerTypeInfo& operator=(const ServerTypeInfo&) = delete;

  void describe(std::shared_ptr<const TypeDescription> description);
  bool described() const { return m_description != nullptr; }
  const TypeDescription* description() const { return m_description.get(); }

  // GetTypeInfoCount and GetTypeInfo of IDispatch.
  HRESULT count(UINT* n) const;
  HRESULT dispatchType(UINT index, ITypeInfo** info);
  // The provider's interface for iid (no count added), or null.
  IUnknown* interfaceFor(REFIID iid);
  // Lets go of the library: the object is being destroyed.
  void clear();

 private:
  // One more face of the owner.
  class Provider final : public ComPart<IProvideClassInfo2> {
   public:
    Provider(IUnknown* owner, ServerTypeInfo* info) : ComPart(owner, PartIdentity::owners), m_info(info) {}
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) override;
    HRESULT STDMETHODCALLTYPE GetGUID(DWORD dwGuidKind, GUID* pGUID) override;

   private:
    ServerTypeInfo* m_info;
  };

  ITypeLib* library();

  Provider m_provider;
  std::shared_ptr<const TypeDescription> m_description;
  ITypeLib* m_library = nullptr;
};

#endif
