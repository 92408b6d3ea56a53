// ITypeInfo with every question answered E_NOTIMPL and nothing to release:
// the base of the type information objects, each of which overrides what
// it does answer.
#ifndef QUILL_PLATFORM_TYPEINFO_STUBS_H
#define QUILL_PLATFORM_TYPEINFO_STUBS_H

#include "platform/com_object.h"

// Gives each ITypeInfo query a default refusal, so that a derived class writes just the methods it
// supports, as StandardTypeInfo does. The refusals leave output parameters untouched, so a caller
// must go by the HRESULT and not by what the outputs hold. IUnknown's methods are not implemented
// here.
class TypeInfoStubs : public ITypeInfo {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  // The release methods do nothing because the matching getters above hand nothing out. A class
  // that overrides a getter to allocate a structure must override its release method too, or the
  // structure leaks; StandardTypeInfo pairs GetTypeAttr with ReleaseTypeAttr.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR*) override {}
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override {}
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC*) override {}

 protected:
  // Protected, so the class serves only as a base, and outside code cannot delete an object
  // through a TypeInfoStubs pointer.
  TypeInfoStubs() = default;
  ~TypeInfoStubs() = default;
};
QUILL_COM_IMPLEMENTATION(TypeInfoStubs, ITypeInfo)

#endif
