// A foreign object's type information, read as every other answer of a
// foreign object is: each structure and interface it hands back with
// success is checked before it is used, and an answer that cannot be true
// stops the reading with a failure and a text naming the call.
#ifndef QUILL_TYPEREADING_H
#define QUILL_TYPEREADING_H

#include <string>

#include "base/heldInterface.h"
#include "platform/platform.h"

inline void giveBack(ITypeInfo* info, TYPEATTR* attr) { info->ReleaseTypeAttr(attr); }
inline void giveBack(ITypeInfo* info, FUNCDESC* desc) { info->ReleaseFuncDesc(desc); }
inline void giveBack(ITypeInfo* info, VARDESC* desc) { info->ReleaseVarDesc(desc); }

// A TYPEATTR, FUNCDESC or VARDESC, given back to the type information that
// handed it out when the holder goes.
template <class Desc>
class HeldDesc {
 public:
  explicit HeldDesc(ITypeInfo* owner) : m_owner(owner) {}
  ~HeldDesc() { reset(); }
  HeldDesc(const HeldDesc&) = delete;
  HeldDesc& operator=(const HeldDesc&) = delete;
  Desc** out() { return &m_desc; }
  void reset() {
    if (m_desc != nullptr) giveBack(m_owner, m_desc);
    m_desc = nullptr;
  }
  // Forgets what a failed call left: it is not the caller's to give back.
  void drop() { m_desc = nullptr; }
  const Desc* operator->() const { return m_desc; }
  const Desc* get() const { return m_desc; }

 private:
  ITypeInfo* m_owner;
  Desc* m_desc = nullptr;
};

class TypeReading {
 public:
  // What could not be true ("GetFuncDesc(0) answered S_OK with no
  // FUNCDESC"), or empty.
  const std::string& problem() const { return m_problem; }
  bool lied() const { return !m_problem.empty(); }
  // Records the first answer that cannot be true; gives status.
  HRESULT lie(HRESULT status, const std::string& what);
  // For a walk that passes over what a foreign object honestly fails to
  // give: S_FALSE for such a failure, the failure itself after a lie.
  HRESULT unlessLied(HRESULT status) const { return lied() ? status : S_FALSE; }

  // An interface that call stores through its one argument: its status,
  // and a success without an interface is a lie of `method`. What a failed
  // call left is not taken.
  template <class Interface, class Call>
  HRESULT interfaceFrom(Held<Interface>* out, const std::string& method, Call&& call) {
    HRESULT hr = call(out->out());
    if (FAILED(hr)) {
      (void)out->release();
      return hr;
    }
    if (out->get() == nullptr) return lie(E_POINTER, method + " answered S_OK with no interface");
    return hr;
  }

  // A structure (TYPEATTR, FUNCDESC, VARDESC) that call stores through its
  // one argument, in the same way as interfaceFrom.
  template <class Desc, class Call>
  HRESULT structureFrom(HeldDesc<Desc>* out, const std::string& method, const char* structure, Call&& call) {
    HRESULT hr = call(out->out());
    if (FAILED(hr)) {
      out->drop();
      return hr;
    }
    if (out->get() == nullptr) return lie(E_POINTER, method + " answered S_OK with no " + structure);
    return hr;
  }

  // GetTypeAttr, with counts type information can have.
  HRESULT typeAttr(ITypeInfo* info, HeldDesc<TYPEATTR>* attr);
  // GetFuncDesc(index), with parameters that are there and that type
  // information can have.
  HRESULT funcDesc(ITypeInfo* info, UINT index, HeldDesc<FUNCDESC>* desc);
  // GetVarDesc(index).
  HRESULT varDesc(ITypeInfo* info, UINT index, HeldDesc<VARDESC>* desc);
  // The type of an interface a class implements, through GetRefTypeInfo:
  // a class in its place is a lie (a class implements interfaces), so that
  // a reference back to the class ends there.
  HRESULT implementedType(ITypeInfo* coclass, HREFTYPE reference, Held<ITypeInfo>* out);

 private:
  std::string m_problem;
};

#endif
