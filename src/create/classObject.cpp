#include "create/classObject.h"

#include "server/serverProcess.h"

ClassObject::~ClassObject() {
  while (m_locks-- > 0) serverProcess::releaseReference();
}

HRESULT STDMETHODCALLTYPE ClassObject::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return m_maker->makeInstance(iid, ppv);
}

HRESULT STDMETHODCALLTYPE ClassObject::LockServer(BOOL lock) {
  if (lock) {
    InterlockedIncrement(&m_locks);
    serverProcess::addReference();
  } else if (m_locks > 0) {
    InterlockedDecrement(&m_locks);
    serverProcess::releaseReference();
  }
  return S_OK;
}
