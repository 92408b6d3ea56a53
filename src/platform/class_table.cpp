// The process's table of registered class objects, and creation through it.
// Calls into the objects (QueryInterface, Release, CreateInstance) are made
// outside the table's lock, so that they may register or revoke in turn.
#include "platform/class_objects_api.h"
#include "platform/cookie_table.h"
#include "platform/live_counts.h"

extern "C" const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // holds the count CoRegisterClassObject took
  DWORD contexts;
  bool singleUse;
  bool used;  // a single-use class object handed out once leaves public view
};

typedef quill_platform::CookieTable<Registration> ClassTable;

ClassTable& table() {
  static ClassTable* instance = new ClassTable();  // never destroyed: revocations may come at exit
  return *instance;
}

constexpr DWORD kKnownFlags = REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE;

// The contexts a registration answers: a multiple-use local server is also
// an in-process server for its own process.
DWORD answeredContexts(DWORD contexts, DWORD flags) {
  if (flags == REGCLS_MULTIPLEUSE && (contexts & CLSCTX_LOCAL_SERVER) != 0) contexts |= CLSCTX_INPROC_SERVER;
  return contexts;
}

}  // namespace

HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                     LPDWORD lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  if ((flags & ~kKnownFlags) != 0 || flags == (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE))
    return E_INVALIDARG;
  if ((dwClsContext & CLSCTX_ALL) == 0) return E_INVALIDARG;
  pUnk->AddRef();
  ClassTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  *lpdwRegister = t.add({0, rclsid, pUnk, answeredContexts(dwClsContext, flags), flags == REGCLS_SINGLEUSE, false});
  return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
  Registration revoked;
  if (!table().take(dwRegister, &revoked)) return CO_E_OBJNOTREG;
  revoked.object->Release();
  return S_OK;
}

HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // pvReserved names another machine to activate on; none is reachable from here.
  if (pvReserved != nullptr) return E_NOTIMPL;
  IUnknown* object = nullptr;
  {
    ClassTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (Registration& entry : t.entries) {
      if (entry.clsid != rclsid || (entry.contexts & dwClsContext) == 0 || entry.used) continue;
      object = entry.object;
      object->AddRef();  // keeps it alive through the query below, even if revoked meanwhile
      if (entry.singleUse) entry.used = true;
      break;
    }
  }
  if (object == nullptr) return REGDB_E_CLASSNOTREG;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

namespace quill_platform {

long registeredClassObjects() { return table().size(); }

}  // namespace quill_platform
