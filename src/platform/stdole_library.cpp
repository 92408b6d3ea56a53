// The standard OLE library as the layer registers it: its attributes and
// its IUnknown and IDispatch, described by identity, kind, name and
// virtual table size (what a library that derives from them records).
// Their members are not described: GetFuncDesc and the other member
// queries answer E_NOTIMPL. The objects live as long as the process, so
// their counts count nothing.
#include "platform/stdole_library.h"

#include "platform/oleaut_api.h"
#include "platform/typeinfo_stubs.h"

namespace quill_platform {

// A two-row table of interface facts drives a pair of object kinds: one library and, inside it,
// one type information object per row. LoadRegTypeLib hands out the library, its GetTypeInfo hands
// out an element of its own array, and that element finds its row by index and leads back through
// GetContainingTypeLib. None of these calls takes a count on what it hands out. Attribute
// structures are different: each GetTypeAttr or GetLibAttr allocates a new one, which must go back
// to the matching release method.
const GUID kStandardLibraryId = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const char kStandardLibraryFile[] = "stdole2.tlb";

namespace {

struct StandardType {
  const IID* iid;
  const OLECHAR* name;
  WORD functions;
  WORD slots;  // of its virtual table, inherited ones included
  WORD implemented;
  WORD flags;
};

// A row's position is the type's index in the library, so reordering the rows renumbers the types.
// IDispatch adds 4 functions to the 3 it inherits from IUnknown, hence 7 slots and one implemented
// interface.
const StandardType kStandardTypes[] = {
    {&IID_IUnknown, OLESTR("IUnknown"), 3, 3, 0, TYPEFLAG_FHIDDEN},
    {&IID_IDispatch, OLESTR("IDispatch"), 4, 7, 1, TYPEFLAG_FRESTRICTED},
};
constexpr UINT kStandardTypeCount = sizeof kStandardTypes / sizeof kStandardTypes[0];

// Follows the pointer size of the build: 8 bytes gives SYS_WIN64, otherwise SYS_WIN32.
constexpr SYSKIND kHostSyskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

class StandardLibrary;
// Declared ahead because the library holds its type objects by value and so must be defined after
// them, while they need a way back to it.
StandardLibrary& standardLibrary();

class StandardTypeInfo final : public ComStatic<TypeInfoStubs> {
 public:
  // The row of kStandardTypes this object describes, set by StandardLibrary's constructor.
  UINT index = 0;

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override {
    if (ppTypeAttr == nullptr) return E_INVALIDARG;
    const StandardType& type = kStandardTypes[index];
    // The parentheses zero the structure, so fields not assigned below read as 0.
    TYPEATTR* attr = new TYPEATTR();
    attr->guid = *type.iid;
    attr->lcid = LOCALE_NEUTRAL;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->cbSizeInstance = sizeof(void*);
    attr->typekind = TKIND_INTERFACE;
    attr->cFuncs = type.functions;
    attr->cImplTypes = type.implemented;
    // The size is in bytes: with 8-byte pointers IDispatch gives 7 * 8 = 56.
    attr->cbSizeVft = (WORD)(type.slots * sizeof(void*));
    attr->cbAlignment = sizeof(void*);
    attr->wTypeFlags = type.flags;
    *ppTypeAttr = attr;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override {
    // MEMBERID_NIL asks about the type itself, the one question answered here; a real member
    // identifier is refused before an output is touched.
    if (memid != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
    if (pBstrName != nullptr) *pBstrName = SysAllocString(kStandardTypes[index].name);
    if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
    if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
    if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
};

class StandardLibrary final : public ComStatic<ITypeLib> {
 public:
  StandardTypeInfo types[kStandardTypeCount];

  StandardLibrary() {
    for (UINT i = 0; i < kStandardTypeCount; ++i) types[i].index = i;
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return kStandardTypeCount; }
  // The output is cleared before the index is checked, so a refused index leaves the caller with
  // null.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= kStandardTypeCount) return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = &types[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (pTKind == nullptr) return E_INVALIDARG;
    if (index >= kStandardTypeCount) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = TKIND_INTERFACE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (ppTinfo == nullptr) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // Goes through GetTypeInfo, so a match hands out the same object as a lookup by index.
    for (UINT i = 0; i < kStandardTypeCount; ++i)
      if (*kStandardTypes[i].iid == guid) return GetTypeInfo(i, ppTinfo);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (ppTLibAttr == nullptr) return E_INVALIDARG;
    TLIBATTR* attr = new TLIBATTR();
    attr->guid = kStandardLibraryId;
    attr->lcid = LOCALE_NEUTRAL;
    attr->syskind = kHostSyskind;
    attr->wMajorVerNum = kStandardLibraryMajor;
    attr->wMinorVerNum = kStandardLibraryMinor;
    attr->wLibFlags = LIBFLAG_FHASDISKIMAGE;
    *ppTLibAttr = attr;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) override {
    // Index -1 means the library itself. The count is cast to INT because comparing -1 with an
    // unsigned count would turn it into a huge number and refuse it.
    if (index < -1 || index >= (INT)kStandardTypeCount) return TYPE_E_ELEMENTNOTFOUND;
    if (pBstrName != nullptr)
      *pBstrName = SysAllocString(index == -1 ? OLESTR("stdole") : kStandardTypes[index].name);
    if (pBstrDocString != nullptr) *pBstrDocString = index == -1 ? SysAllocString(OLESTR("OLE Automation")) : nullptr;
    if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
    if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR, ULONG, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT*) override { return E_NOTIMPL; }
};

StandardLibrary& standardLibrary() {
  // Built on the first call, under the language's guarantee that concurrent first calls construct
  // it once.
  static StandardLibrary library;
  return library;
}

HRESULT STDMETHODCALLTYPE StandardTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib == nullptr) return E_INVALIDARG;
  *ppTLib = &standardLibrary();
  // The index is optional for the caller; the library pointer is not.
  if (pIndex != nullptr) *pIndex = index;
  return S_OK;
}

}  // namespace

}  // namespace quill_platform

// Only the standard OLE library is registered here: major version 2, any
// minor version up to 0.
HRESULT WINAPI LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** pptlib) {
  using namespace quill_platform;
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  if (rguid != kStandardLibraryId || wVerMajor != kStandardLibraryMajor || wVerMinor > kStandardLibraryMinor)
    return TYPE_E_LIBNOTREGISTERED;
  *pptlib = &standardLibrary();
  return S_OK;
}
