/*
 * Answers a server's type information requests from the description it was given. The type library
 * is built from that description when first needed and then kept, and both dispatchType and the
 * class information provider take their types from it.
 */
#include "server/serverTypeInfo.h"

#include "server/typeInfo.h"

ServerTypeInfo::~ServerTypeInfo() { clear(); }

void ServerTypeInfo::describe(std::shared_ptr<const TypeDescription> description) {
  // The kept library reflects the old description; dropping it makes the next library() call build
  // from the new one.
  clear();
  m_description = std::move(description);
}

void ServerTypeInfo::clear() {
  if (m_library != nullptr) m_library->Release();
  m_library = nullptr;
}

// The returned pointer stays owned by this object, which releases it in clear(), so callers must
// not release it. Null without a description.
ITypeLib* ServerTypeInfo::library() {
  if (m_library == nullptr && m_description != nullptr) m_library = newDescribedLibrary(m_description);
  return m_library;
}

HRESULT ServerTypeInfo::count(UINT* n) const {
  if (n == nullptr) return E_POINTER;
  *n = described() ? 1 : 0;
  return S_OK;
}

HRESULT ServerTypeInfo::dispatchType(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (!described()) return E_NOTIMPL;
  if (index != 0) return DISP_E_BADINDEX;
  *info = describedType(library(), describedInterface);
  return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

IUnknown* ServerTypeInfo::interfaceFor(REFIID iid) {
  if (!described() || (!IsEqualIID(iid, IID_IProvideClassInfo) && !IsEqualIID(iid, IID_IProvideClassInfo2)))
    return nullptr;
  // A member of this object, handed out without adding a reference.
  return &m_provider;
}

HRESULT STDMETHODCALLTYPE ServerTypeInfo::Provider::GetClassInfo(ITypeInfo** ppTI) {
  if (ppTI == nullptr) return E_POINTER;
  *ppTI = describedType(m_info->library(), describedClass);
  return *ppTI == nullptr ? E_OUTOFMEMORY : S_OK;
}

// The one kind of GUID the interface defines; a server without events
// answers GUID_NULL, as it has no source interface.
HRESULT STDMETHODCALLTYPE ServerTypeInfo::Provider::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
  if (pGUID == nullptr) return E_POINTER;
  *pGUID = GUID_NULL;
  // A refused kind still leaves GUID_NULL in the caller's variable, set just above.
  if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *pGUID = m_info->description()->eventsId;
  return S_OK;
}
