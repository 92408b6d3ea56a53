// The running object table: live objects published under their class
// identifier for GetActiveObject. A strong registration holds a count on
// the object until it is revoked; a weak one holds none.
#include <mutex>
#include <vector>

#include "platform/class_objects_api.h"
#include "platform/live_counts.h"

namespace {

struct ActiveObject {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  bool strong;
};

struct RunningObjects {
  std::mutex lock;
  std::vector<ActiveObject> entries;  // in registration order
  DWORD nextCookie = 1;
};

RunningObjects& runningObjects() {
  static RunningObjects* instance = new RunningObjects();
  return *instance;
}

}  // namespace

HRESULT WINAPI RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister) {
  if (punk == nullptr || pdwRegister == nullptr) return E_INVALIDARG;
  *pdwRegister = 0;
  if (dwFlags != ACTIVEOBJECT_STRONG && dwFlags != ACTIVEOBJECT_WEAK) return E_INVALIDARG;
  bool strong = dwFlags == ACTIVEOBJECT_STRONG;
  if (strong) punk->AddRef();
  RunningObjects& r = runningObjects();
  std::lock_guard<std::mutex> guard(r.lock);
  bool already = false;
  for (const ActiveObject& entry : r.entries) already = already || entry.clsid == rclsid;
  DWORD cookie = r.nextCookie++;
  if (r.nextCookie == 0) r.nextCookie = 1;
  r.entries.push_back({cookie, rclsid, punk, strong});
  *pdwRegister = cookie;
  // Registered all the same; the first registration stays the one found.
  return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
}

HRESULT WINAPI RevokeActiveObject(DWORD dwRegister, void*) {
  ActiveObject revoked{0, CLSID_NULL, nullptr, false};
  {
    RunningObjects& r = runningObjects();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
      if (it->cookie != dwRegister) continue;
      revoked = *it;
      r.entries.erase(it);
      break;
    }
  }
  if (revoked.object == nullptr) return E_INVALIDARG;
  if (revoked.strong) revoked.object->Release();
  return S_OK;
}

HRESULT WINAPI GetActiveObject(REFCLSID rclsid, void*, IUnknown** ppunk) {
  if (ppunk == nullptr) return E_INVALIDARG;
  *ppunk = nullptr;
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

long runningObjectCount() {
  RunningObjects& r = runningObjects();
  std::lock_guard<std::mutex> guard(r.lock);
  return (long)r.entries.size();
}

}  // namespace quill_platform
