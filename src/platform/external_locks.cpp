// Strong external locks, the ones a client's connection holds on an object
// marshaled to it: CoLockObjectExternal takes and gives them back, telling an
// object that counts its external connections.
#include <map>
#include <mutex>

#include "platform/apartment.h"
#include "platform/class_objects_api.h"

extern "C" const IID IID_IExternalConnection = {0x00000019, 0x0000, 0x0000,
                                                {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

struct ExternalLocks {
  std::mutex lock;
  std::map<IUnknown*, long> held;  // by the object's identity
};

ExternalLocks& locks() {
  static ExternalLocks* instance = new ExternalLocks();  // never destroyed: unlocks may come at exit
  return *instance;
}

// Takes one lock, or gives one back when there is one; false when there is
// none to give back.
bool changeLockCount(IUnknown* identity, bool lock) {
  ExternalLocks& l = locks();
  std::lock_guard<std::mutex> guard(l.lock);
  if (lock) {
    ++l.held[identity];
    return true;
  }
  auto found = l.held.find(identity);
  if (found == l.held.end()) return false;
  if (--found->second == 0) l.held.erase(found);
  return true;
}

}  // namespace

HRESULT WINAPI CoLockObjectExternal(LPUNKNOWN pUnk, BOOL fLock, BOOL fLastUnlockReleases) {
  if (pUnk == nullptr) return E_INVALIDARG;
  if (!quill_platform::inApartment()) return CO_E_NOTINITIALIZED;
  IUnknown* identity = nullptr;
  if (FAILED(pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return E_INVALIDARG;
  // An unlock of an object that holds no lock changes nothing.
  if (changeLockCount(identity, fLock != FALSE)) {
    IExternalConnection* connections = nullptr;
    if (FAILED(identity->QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connections))))
      connections = nullptr;
    if (fLock) {
      identity->AddRef();
      if (connections != nullptr) connections->AddConnection(EXTCONN_STRONG, 0);
    } else {
      if (connections != nullptr) connections->ReleaseConnection(EXTCONN_STRONG, 0, fLastUnlockReleases);
      identity->Release();
    }
    if (connections != nullptr) connections->Release();
  }
  identity->Release();
  return S_OK;
}
