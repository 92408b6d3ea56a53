#include "create/classRegistration.h"

#include "server/serverProcess.h"

HRESULT enterApartment() {
  thread_local HRESULT entered = E_FAIL;
  // Success and RPC_E_CHANGED_MODE are final for the thread; after another failure, or at the
  // initial E_FAIL, the next call tries again.
  if (SUCCEEDED(entered) || entered == RPC_E_CHANGED_MODE) return entered;
  // S_FALSE: already entered, and the reference it counts is ours to keep.
  HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  entered = SUCCEEDED(status) ? S_OK : status;
  return entered;
}

HRESULT registerClass(REFCLSID clsid, IUnknown* classObject, DWORD* cookie) {
  *cookie = 0;
  HRESULT status = enterApartment();
  if (FAILED(status)) return status;
  DWORD flags = REGCLS_MULTIPLEUSE | (serverProcess::startedByCom() ? REGCLS_SUSPENDED : 0);
  return CoRegisterClassObject(clsid, classObject, CLSCTX_LOCAL_SERVER, flags, cookie);
}

HRESULT resumeClasses() {
  HRESULT status = enterApartment();
  return FAILED(status) ? status : CoResumeClassObjects();
}

HRESULT revokeClass(DWORD cookie) {
  HRESULT status = enterApartment();
  return FAILED(status) ? status : CoRevokeClassObject(cookie);
}

HRESULT publishActiveObject(IUnknown* object, REFCLSID clsid, DWORD* cookie) {
  *cookie = 0;
  HRESULT status = enterApartment();
  if (FAILED(status)) return status;
  return RegisterActiveObject(object, clsid, ACTIVEOBJECT_STRONG, cookie);
}

HRESULT revokeActiveObject(DWORD cookie) {
  HRESULT status = enterApartment();
  return FAILED(status) ? status : RevokeActiveObject(cookie, nullptr);
}
