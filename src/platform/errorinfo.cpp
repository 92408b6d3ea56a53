// The error object that CreateErrorInfo makes, and the per-thread slot that
// SetErrorInfo fills and GetErrorInfo empties.
#include <new>

#include "platform/com_object.h"
#include "platform/oleaut_api.h"
#include "platform/owned_values.h"

namespace {

// Keeps its own copies of the texts; answers both the writing and the
// reading interface of the same object.
class ErrorObject final : public ComObject<ICreateErrorInfo, IErrorInfo> {
 public:
  ~ErrorObject() override {
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    guid = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override { return replace(source, szSource); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
    return replace(description, szDescription);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override { return replace(helpFile, szHelpFile); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
    helpContext = dwHelpContext;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    *pGUID = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override { return copyOut(source, pBstrSource); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
    return copyOut(description, pBstrDescription);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override { return copyOut(helpFile, pBstrHelpFile); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
    if (pdwHelpContext == nullptr) return E_INVALIDARG;
    *pdwHelpContext = helpContext;
    return S_OK;
  }

 private:
  // Copies before freeing, so a failed allocation keeps the old text, and a text that is the field
  // itself still works. Null text clears the field.
  static HRESULT replace(BSTR& field, LPOLESTR text) {
    BSTR copy = SysAllocString(text);
    if (copy == nullptr && text != nullptr) return E_OUTOFMEMORY;
    SysFreeString(field);
    field = copy;
    return S_OK;
  }
  // The caller owns the copy and frees it. A field never set gives a null string and S_OK.
  static HRESULT copyOut(BSTR field, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = quill_platform::copyBstr(field);
    return (*out == nullptr && field != nullptr) ? E_OUTOFMEMORY : S_OK;
  }

  GUID guid = GUID_NULL;
  BSTR source = nullptr;
  BSTR description = nullptr;
  BSTR helpFile = nullptr;
  DWORD helpContext = 0;
};

// The thread's error object; whatever is left at thread exit is released.
struct ThreadErrorSlot {
  // The slot owns one count on this object.
  IErrorInfo* info = nullptr;
  ~ThreadErrorSlot() {
    if (info != nullptr) info->Release();
  }
};
thread_local ThreadErrorSlot threadError;

}  // namespace

HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = new (std::nothrow) ErrorObject();
  return *pperrinfo != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  // The new object is counted before the old one is released, so setting the same object again
  // cannot destroy it.
  if (perrinfo != nullptr) perrinfo->AddRef();
  IErrorInfo* old = threadError.info;
  // The slot is updated before Release, which may run foreign code that calls back into these
  // functions.
  threadError.info = perrinfo;
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT WINAPI GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = threadError.info;
  // The slot's count moves to the caller, hence no AddRef. A second call in a row gives null and
  // S_FALSE.
  threadError.info = nullptr;
  return *pperrinfo != nullptr ? S_OK : S_FALSE;
}
