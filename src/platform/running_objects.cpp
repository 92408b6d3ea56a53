// The running object table: live objects published under their class
// identifier for GetActiveObject. A strong registration holds a count on
// the object until it is revoked; a weak one holds none.
#include "platform/apartment.h"
#include "platform/class_objects_api.h"
#include "platform/cookie_table.h"
#include "platform/live_counts.h"

namespace {

struct ActiveObject {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  bool strong;
};

typedef quill_platform::CookieTable<ActiveObject> RunningObjects;

RunningObjects& runningObjects() {
  static RunningObjects* instance = new RunningObjects();
  return *instance;
}

}  // namespace

HRESULT WINAPI RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister) {
  if (punk == nullptr || pdwRegister == nullptr) return E_INVALIDARG;
  *pdwRegister = 0;
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  if (dwFlags != ACTIVEOBJECT_STRONG && dwFlags != ACTIVEOBJECT_WEAK) return E_INVALIDARG;
  bool strong = dwFlags == ACTIVEOBJECT_STRONG;
  if (strong) punk->AddRef();
  RunningObjects& r = runningObjects();
  std::lock_guard<std::mutex> guard(r.lock);
  bool already = false;
  for (const ActiveObject& entry : r.entries) already = already || entry.clsid == rclsid;
  *pdwRegister = r.add({0, rclsid, punk, strong});
  // Registered all the same; the first registration stays the one found.
  return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT WINAPI RevokeActiveObject(DWORD dwRegister, void*) {
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  ActiveObject revoked;
  if (!runningObjects().take(dwRegister, &revoked)) return E_INVALIDARG;
  if (revoked.strong) revoked.object->Release();
  return S_OK;
}

HRESULT WINAPI GetActiveObject(REFCLSID rclsid, void*, IUnknown** ppunk) {
  if (ppunk == nullptr) return E_INVALIDARG;
  *ppunk = nullptr;
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  RunningObjects& r = runningObjects();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const ActiveObject& entry : r.entries) {
    if (entry.clsid != rclsid) continue;
    entry.object->AddRef();
    *ppunk = entry.object;
    return S_OK;
  }
  return MK_E_UNAVAILABLE;
}

namespace quill_platform {

long runningObjectCount() { return runningObjects().size(); }

}  // namespace quill_platform
