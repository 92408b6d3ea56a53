// The IUnknown of the library's small COM objects, written once from the
// list of interfaces an object answers: ComObject counts itself and is
// deleted with its last count, ComPart is a part of an owner object whose
// counts are the owner's, ComStatic's life is its maker's. Only the
// standard COM types are used, so the same code builds against the real
// platform headers.
#ifndef QUILL_PLATFORM_COM_OBJECT_H
#define QUILL_PLATFORM_COM_OBJECT_H

#include <type_traits>  // for std::is_void_v

#include "platform/platform.h"

// The identifier an interface answers to and the interface it extends,
// whose identifiers it answers too (void for IUnknown). A file that lists
// an interface of its own declares it with QUILL_COM_INTERFACE.
template <class Interface>
struct ComInterface;

#define QUILL_COM_INTERFACE(name, base)           \
  template <>                                     \
  struct ComInterface<name> {                     \
    using Base = base;                            \
    static const IID& id() { return IID_##name; } \
  };

// A class that implements an interface for others to finish is listed in
// its interface's place.
#define QUILL_COM_IMPLEMENTATION(name, interface) \
  template <>                                     \
  struct ComInterface<name> : ComInterface<interface> {};

QUILL_COM_INTERFACE(IUnknown, void)
QUILL_COM_INTERFACE(IDispatch, IUnknown)
QUILL_COM_INTERFACE(IErrorInfo, IUnknown)
QUILL_COM_INTERFACE(ICreateErrorInfo, IUnknown)
QUILL_COM_INTERFACE(ISupportErrorInfo, IUnknown)
QUILL_COM_INTERFACE(IEnumVARIANT, IUnknown)
QUILL_COM_INTERFACE(ITypeInfo, IUnknown)
QUILL_COM_INTERFACE(ITypeLib, IUnknown)
QUILL_COM_INTERFACE(IProvideClassInfo, IUnknown)
QUILL_COM_INTERFACE(IProvideClassInfo2, IProvideClassInfo)
QUILL_COM_INTERFACE(IEnumConnections, IUnknown)
QUILL_COM_INTERFACE(IEnumConnectionPoints, IUnknown)
QUILL_COM_INTERFACE(IConnectionPoint, IUnknown)
QUILL_COM_INTERFACE(IConnectionPointContainer, IUnknown)
QUILL_COM_INTERFACE(ICreateTypeInfo, IUnknown)
QUILL_COM_INTERFACE(ICreateTypeInfo2, ICreateTypeInfo)
QUILL_COM_INTERFACE(ICreateTypeLib, IUnknown)
QUILL_COM_INTERFACE(ICreateTypeLib2, ICreateTypeLib)
QUILL_COM_INTERFACE(IClassFactory, IUnknown)
QUILL_COM_INTERFACE(IExternalConnection, IUnknown)

namespace com_object_detail {

// Whether Interface is the interface iid names or extends it.
template <class Interface>
bool answers(REFIID iid) {
  if (IsEqualIID(iid, ComInterface<Interface>::id())) return true;
  using Base = typename ComInterface<Interface>::Base;
  if constexpr (std::is_void_v<Base>) {
    return false;
  } else {
    return answers<Base>(iid);
  }
}

// The first listed interface of self that answers iid, or null: IUnknown
// is always the first interface's, so that the object has one identity.
template <class Self, class... Interfaces>
IUnknown* interfaceFor(Self* self, REFIID iid) {
  IUnknown* found = nullptr;
  ((found = found != nullptr ? found : answers<Interfaces>(iid) ? static_cast<Interfaces*>(self) : nullptr), ...);
  return found;
}

}  // namespace com_object_detail

// QueryInterface from the list of interfaces; the counts are the subclass's.
template <class... Interfaces>
class ComInterfaces : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    IUnknown* found = com_object_detail::interfaceFor<ComInterfaces, Interfaces...>(this, iid);
    if (found == nullptr) found = answerAlso(iid);
    *ppv = found;
    if (found == nullptr) return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
  }

 protected:
  ComInterfaces() = default;
  ~ComInterfaces() = default;
  // The interface for an identifier beyond the list (one known only at run
  // time, or the object's own to the code that made it), or null.
  virtual IUnknown* answerAlso(REFIID) { return nullptr; }
  ComInterfaces(const ComInterfaces&) = delete;
  ComInterfaces& operator=(const ComInterfaces&) = delete;
};

// An object of its own, made with one count (its maker's) and deleted,
// through its virtual destructor, when the last is released.
template <class... Interfaces>
class ComObject : public ComInterfaces<Interfaces...> {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_count); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&m_count);
    if (left == 0) {
      // Out of reach while the destructor runs, so that an AddRef/Release
      // pair made meanwhile cannot delete the object a second time.
      m_count = -(0x7FFFFFFF / 2);
      delete this;
    }
    return (ULONG)left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  LONG m_count = 1;
};

// A part of an owner object (a container's connection point, a library's
// type): its counts are the owner's, and it lives as long as the owner.
// Its QueryInterface is its own when clients see it as an object of its
// own, the owner's when it is one more face of the owner.
enum class PartIdentity { own, owners };

template <class... Interfaces>
class ComPart : public ComInterfaces<Interfaces...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    if (m_identity == PartIdentity::owners) return m_owner->QueryInterface(iid, ppv);
    return ComInterfaces<Interfaces...>::QueryInterface(iid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }

 protected:
  ComPart(IUnknown* owner, PartIdentity identity) : m_owner(owner), m_identity(identity) {}
  ~ComPart() = default;

 private:
  IUnknown* m_owner;
  PartIdentity m_identity;
};

// An object whose life its maker keeps (a static one, or one on a frame that
// outlives every client): its counts count nothing.
template <class... Interfaces>
class ComStatic : public ComInterfaces<Interfaces...> {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 protected:
  ComStatic() = default;
  ~ComStatic() = default;
};

#endif
