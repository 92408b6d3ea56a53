#include "create/classFactory.h"

#include "base/transientMemory.h"  // for RTransientMemory
#include "client/client.h"
#include "log/errorLog.h"
#include "server/comBoundary.h"

RCOMClassFactory::RCOMClassFactory(SEXP factory, const char* progid)
    : m_cRef(1), m_locks(0), m_factory(factory), m_progid(progid) {
  R_PreserveObject(m_factory);
}

RCOMClassFactory::~RCOMClassFactory() { R_ReleaseObject(m_factory); }

STDMETHODIMP RCOMClassFactory::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) RCOMClassFactory::AddRef() { return (ULONG)InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) RCOMClassFactory::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return (ULONG)count;
}

STDMETHODIMP RCOMClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  RTransientMemory transient;
  std::string message;
  HRESULT answer = E_FAIL;
  // The client's count comes from the query; whatever counts the factory's
  // result owns stay with that R value.
  bool finished = runTrapped(
      [&] {
        SEXP call = PROTECT(Rf_lang1(m_factory));
        SEXP made = PROTECT(Rf_eval(call, R_GlobalEnv));
        answer = interfaceOf(made)->QueryInterface(iid, ppv);
        // A foreign server's success without an interface is none to hand on.
        if (SUCCEEDED(answer) && *ppv == nullptr) answer = E_POINTER;
        UNPROTECT(2);
      },
      &message, nullptr, IsolatedWarnings::logged);
  if (finished) return answer;
  traceLine("Creating %s failed: %s\n", m_progid.c_str(), message.c_str());
  publishErrorInfo(m_progid.c_str(), message.c_str());
  return E_FAIL;
}

STDMETHODIMP RCOMClassFactory::LockServer(BOOL lock) {
  if (lock) InterlockedIncrement(&m_locks);
  else InterlockedDecrement(&m_locks);
  return S_OK;
}
