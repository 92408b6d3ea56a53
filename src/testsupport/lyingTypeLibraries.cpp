// A foreign object whose type library lies, as a careless or hostile
// server's may: success with a null type, library, attributes or
// description, a kind or count that the next answer contradicts. Its
// library holds one type, the enumeration Colour (Red = 1), which is also
// the object's type 0; comConstants() must refuse each lie with an error
// and read the truth.
#include <cstring>

#include "platform/com_object.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"
#include "testsupport/lieNames.h"

namespace {

enum class TypeLie {
  none,
  nullType,           // IDispatch::GetTypeInfo: S_OK, null
  nullLibrary,        // ITypeInfo::GetContainingTypeLib: S_OK, null
  countless,          // ITypeLib::GetTypeInfoCount: more types than a library holds
  nullEnumeration,    // ITypeLib::GetTypeInfo: S_OK, null
  nullAttributes,     // ITypeInfo::GetTypeAttr: S_OK, null
  notAnEnumeration,   // ITypeInfo::GetTypeAttr: a dispatch interface, which GetTypeInfoType called an enumeration
  moreVariables,      // ITypeInfo::GetTypeAttr: a constant more than GetVarDesc gives
  nullDescription,    // ITypeInfo::GetVarDesc: S_OK, null
  nullValue,          // ITypeInfo::GetVarDesc: a constant without a value
  pointerValue,       // ITypeInfo::GetVarDesc: a constant whose value is a null VT_DISPATCH
  nullName,           // ITypeInfo::GetDocumentation: S_OK, no name
};

bool typeLieFromName(const char* name, TypeLie* lie) {
  static const std::pair<const char*, TypeLie> lies[] = {
      {"none", TypeLie::none},
      {"nullType", TypeLie::nullType},
      {"nullLibrary", TypeLie::nullLibrary},
      {"countless", TypeLie::countless},
      {"nullEnumeration", TypeLie::nullEnumeration},
      {"nullAttributes", TypeLie::nullAttributes},
      {"notAnEnumeration", TypeLie::notAnEnumeration},
      {"moreVariables", TypeLie::moreVariables},
      {"nullDescription", TypeLie::nullDescription},
      {"nullValue", TypeLie::nullValue},
      {"pointerValue", TypeLie::pointerValue},
      {"nullName", TypeLie::nullName}};
  return lieNamed(name, lies, lie);
}

class LyingTypesObject;

// The enumeration's type information; its count is the object's.
class LyingEnumeration final : public ComPart<ITypeInfo> {
 public:
  explicit LyingEnumeration(LyingTypesObject* owner);
  STDMETHODIMP GetTypeAttr(TYPEATTR** attr);
  STDMETHODIMP GetTypeComp(ITypeComp**) { return E_NOTIMPL; }
  STDMETHODIMP GetFuncDesc(UINT, FUNCDESC**) { return E_INVALIDARG; }
  STDMETHODIMP GetVarDesc(UINT index, VARDESC** desc);
  STDMETHODIMP GetNames(MEMBERID, BSTR*, UINT, UINT*) { return E_NOTIMPL; }
  STDMETHODIMP GetRefTypeOfImplType(UINT, HREFTYPE*) { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHODIMP GetImplTypeFlags(UINT, INT*) { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHODIMP GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) { return E_NOTIMPL; }
  STDMETHODIMP Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
  STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context, BSTR* file);
  STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }
  STDMETHODIMP GetRefTypeInfo(HREFTYPE, ITypeInfo**) { return E_NOTIMPL; }
  STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) { return E_NOTIMPL; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID*) { return E_NOTIMPL; }
  STDMETHODIMP GetMops(MEMBERID, BSTR*) { return E_NOTIMPL; }
  STDMETHODIMP GetContainingTypeLib(ITypeLib** library, UINT* index);
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) { CoTaskMemFree(attr); }
  STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC*) {}
  STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) { CoTaskMemFree(desc); }

 private:
  LyingTypesObject* m_owner;
};

// The library of that one type; its count is the object's.
class LyingLibrary final : public ComPart<ITypeLib> {
 public:
  explicit LyingLibrary(LyingTypesObject* owner);
  STDMETHODIMP_(UINT) GetTypeInfoCount();
  STDMETHODIMP GetTypeInfo(UINT index, ITypeInfo** info);
  STDMETHODIMP GetTypeInfoType(UINT index, TYPEKIND* kind) {
    if (kind == nullptr) return E_INVALIDARG;
    if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
    *kind = TKIND_ENUM;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfoOfGuid(REFGUID, ITypeInfo**) { return TYPE_E_ELEMENTNOTFOUND; }
  STDMETHODIMP GetLibAttr(TLIBATTR**) { return E_NOTIMPL; }
  STDMETHODIMP GetTypeComp(ITypeComp**) { return E_NOTIMPL; }
  STDMETHODIMP GetDocumentation(INT, BSTR*, BSTR*, DWORD*, BSTR*) { return E_NOTIMPL; }
  STDMETHODIMP IsName(LPOLESTR, ULONG, BOOL*) { return E_NOTIMPL; }
  STDMETHODIMP FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) { return E_NOTIMPL; }
  STDMETHODIMP_(void) ReleaseTLibAttr(TLIBATTR*) {}

 private:
  LyingTypesObject* m_owner;
};

class LyingTypesObject final : public ComObject<IDispatch> {
 public:
  explicit LyingTypesObject(TypeLie lie) : lie(lie), enumeration(this), library(this) {}

  STDMETHODIMP GetTypeInfoCount(UINT* n) {
    if (n == nullptr) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (lie == TypeLie::nullType) return S_OK;
    *info = &enumeration;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
  }

  const TypeLie lie;
  LyingEnumeration enumeration;
  LyingLibrary library;

 private:
  ~LyingTypesObject() override = default;
};

LyingEnumeration::LyingEnumeration(LyingTypesObject* owner) : ComPart(owner, PartIdentity::own), m_owner(owner) {}

LyingLibrary::LyingLibrary(LyingTypesObject* owner) : ComPart(owner, PartIdentity::own), m_owner(owner) {}

STDMETHODIMP LyingEnumeration::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = nullptr;
  if (m_owner->lie == TypeLie::nullAttributes) return S_OK;
  *attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
  if (*attr == nullptr) return E_OUTOFMEMORY;
  std::memset(*attr, 0, sizeof(TYPEATTR));
  (*attr)->typekind = m_owner->lie == TypeLie::notAnEnumeration ? TKIND_DISPATCH : TKIND_ENUM;
  (*attr)->cVars = m_owner->lie == TypeLie::moreVariables ? 2 : 1;
  return S_OK;
}

STDMETHODIMP LyingEnumeration::GetVarDesc(UINT index, VARDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = nullptr;
  if (index != 0) return E_INVALIDARG;
  if (m_owner->lie == TypeLie::nullDescription) return S_OK;
  // One block: the description and its value.
  char* block = static_cast<char*>(CoTaskMemAlloc(sizeof(VARDESC) + sizeof(VARIANT)));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(VARDESC) + sizeof(VARIANT));
  VARDESC* made = reinterpret_cast<VARDESC*>(block);
  VARIANT* value = reinterpret_cast<VARIANT*>(block + sizeof(VARDESC));
  V_VT(value) = m_owner->lie == TypeLie::pointerValue ? VT_DISPATCH : VT_I4;
  if (V_VT(value) == VT_I4) V_I4(value) = 1;
  made->memid = 0x40000000;
  made->varkind = VAR_CONST;
  made->elemdescVar.tdesc.vt = VT_I4;
  made->lpvarValue = m_owner->lie == TypeLie::nullValue ? nullptr : value;
  *desc = made;
  return S_OK;
}

STDMETHODIMP LyingEnumeration::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                                BSTR* file) {
  if (doc != nullptr) *doc = nullptr;
  if (context != nullptr) *context = 0;
  if (file != nullptr) *file = nullptr;
  if (name == nullptr) return S_OK;
  *name = nullptr;
  if (memid == 0x40000000 && m_owner->lie == TypeLie::nullName) return S_OK;
  if (memid != MEMBERID_NIL && memid != 0x40000000) return TYPE_E_ELEMENTNOTFOUND;
  *name = SysAllocString(memid == MEMBERID_NIL ? OLESTR("Colour") : OLESTR("Red"));
  return *name == nullptr ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP LyingEnumeration::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (library == nullptr) return E_INVALIDARG;
  *library = nullptr;
  if (index != nullptr) *index = 0;
  if (m_owner->lie == TypeLie::nullLibrary) return S_OK;
  *library = &m_owner->library;
  AddRef();
  return S_OK;
}


STDMETHODIMP_(UINT) LyingLibrary::GetTypeInfoCount() { return m_owner->lie == TypeLie::countless ? 0xFFFFFFFF : 1; }

STDMETHODIMP LyingLibrary::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  if (m_owner->lie == TypeLie::nullEnumeration) return S_OK;
  *info = &m_owner->enumeration;
  AddRef();
  return S_OK;
}

}  // namespace

// A "COMIDispatch" reference to a new object whose type library tells the
// lie named ("none" for the truth: Colour, Red = 1). The reference owns
// the object's only count.
extern "C" SEXP R_testLyingTypesObject(SEXP lieName) {
  TypeLie lie;
  if (TYPEOF(lieName) != STRSXP || XLENGTH(lieName) != 1 || !typeLieFromName(CHAR(STRING_ELT(lieName, 0)), &lie))
    Rf_error("Not a lie a test object's type library tells");
  return R_createRCOMUnknownObject(static_cast<IDispatch*>(new LyingTypesObject(lie)), "COMIDispatch");
}

extern const R_CallMethodDef lyingTypesCallMethods[] = {
    QUILL_CALL(R_testLyingTypesObject, 1),
    {nullptr, nullptr, 0},
};
