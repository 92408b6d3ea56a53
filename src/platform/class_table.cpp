// The process's table of registered class objects, creation through it, and
// the server process's reference count. Calls into the objects
// (QueryInterface, Release, CreateInstance) are made outside the table's
// lock, so that they may register or revoke in turn.
//
// Every client here is in the registering process, whose own lookups see a
// class whatever its suspension: suspending holds back only activation
// requests from other processes, which never come.
#include <atomic>

#include "platform/apartment.h"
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

constexpr DWORD kKnownFlags = REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE | REGCLS_SUSPENDED;

std::atomic<ULONG> serverProcessReferences{0};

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
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  if ((flags & ~kKnownFlags) != 0 || ((flags & REGCLS_MULTI_SEPARATE) != 0 && (flags & REGCLS_MULTIPLEUSE) != 0))
    return E_INVALIDARG;
  DWORD use = flags & ~REGCLS_SUSPENDED;
  pUnk->AddRef();
  ClassTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  *lpdwRegister = t.add({0, rclsid, pUnk, answeredContexts(dwClsContext, use), use == REGCLS_SINGLEUSE, false});
  return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  Registration revoked;
  if (!table().take(dwRegister, &revoked)) return E_INVALIDARG;
  revoked.object->Release();
  return S_OK;
}

HRESULT WINAPI CoSuspendClassObjects() { return quill_platform::inApartment() ? S_OK : CO_E_NOTINITIALIZED; }

HRESULT WINAPI CoResumeClassObjects() { return quill_platform::inApartment() ? S_OK : CO_E_NOTINITIALIZED; }

ULONG WINAPI CoAddRefServerProcess() { return ++serverProcessReferences; }

ULONG WINAPI CoReleaseServerProcess() {
  ULONG now = serverProcessReferences.load();
  while (now != 0 && !serverProcessReferences.compare_exchange_weak(now, now - 1)) {
  }
  if (now <= 1) CoSuspendClassObjects();  // as the platform does when the count reaches zero
  return now == 0 ? 0 : now - 1;
}

HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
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
