// The server object base: COM identity, reference counting, and the answers
// every server kind shares.
#include "RCOMObject.h"

#include "comBoundary.h"
#include "errorLog.h"
#include "memberNames.h"

namespace {

// Asks the package's R-level QueryInterface about an interface; R NULL when
// the evaluation fails.
SEXP callQueryInterfaceMethod(SEXP def, const char* text) {
  // The answer goes into a protected box: after the body returns, the trap's
  // own R code runs and may collect what only a C variable holds.
  SEXP box = PROTECT(Rf_allocVector(VECSXP, 1));
  runTrapped([&] {
    SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
    SETCAR(call, Rf_install("QueryInterface"));
    SETCADR(call, def);
    SETCADDR(call, R_scalarString(text));
    SET_VECTOR_ELT(box, 0, Rf_eval(call, R_GlobalEnv));
    UNPROTECT(1);
  });
  UNPROTECT(1);
  return VECTOR_ELT(box, 0);
}

// The interface an R-level answer hands out, or null for "no interface".
void* interfaceFromAnswer(SEXP answer, void* self) {
  switch (TYPEOF(answer)) {
    case LGLSXP:
      if (XLENGTH(answer) == 0) return nullptr;
      return LOGICAL(answer)[0] != 0 ? self : nullptr;  // NA counts as TRUE
    case EXTPTRSXP:
      return R_ExternalPtrAddr(answer);
    default:
      return nullptr;
  }
}

}  // namespace

STDMETHODIMP RCOMObject::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(iid, &text))) return E_OUTOFMEMORY;
  RTransientMemory transient;
  // On the stack: FromBstr's transient memory could fail with an R error,
  // and no trap is set here.
  char narrow[memberNameBufferSize];
  if (!narrowMemberName(text, narrow)) narrow[0] = '\0';
  traceLine("[RCOMObject::QueryInterface] %s\n", narrow);

  HRESULT result = S_OK;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *ppv = this;
  } else {
    SEXP answer = PROTECT(callQueryInterfaceMethod(obj, narrow));
    *ppv = interfaceFromAnswer(answer, this);
    UNPROTECT(1);
    if (*ppv == nullptr) {
      result = E_NOINTERFACE;
      if (TYPEOF(answer) != LGLSXP || XLENGTH(answer) == 0)
        traceTextString("iid not handled in RCOMObject::QueryInterface ", narrow, TraceKind::failure);
    }
  }
  if (*ppv != nullptr) static_cast<IUnknown*>(*ppv)->AddRef();
  traceLine("[end RCOMObject::QueryInterface]\n");
  CoTaskMemFree(text);
  return result;
}

STDMETHODIMP_(ULONG) RCOMObject::AddRef() { return (ULONG)InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) RCOMObject::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count != 0) return (ULONG)count;
  destroy();
  R_ReleaseObject(obj);
  if (m_handle != R_NilValue) {
    R_ClearExternalPtr(m_handle);
    R_ReleaseObject(m_handle);
  }
  delete this;
  return 0;
}

STDMETHODIMP RCOMObject::GetTypeInfoCount(UINT* n) {
  if (n == nullptr) return E_POINTER;
  *n = 0;
  return S_OK;
}

STDMETHODIMP RCOMObject::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo != nullptr) *typeInfo = nullptr;
  return E_NOTIMPL;
}

void RCOMObject::attachHandle(SEXP handle) {
  R_PreserveObject(handle);
  m_handle = handle;
}

SEXP RCOMObject::R_setObject(SEXP def) {
  SEXP old = obj;
  obj = def;
  R_PreserveObject(def);
  // The caller receives the old value; the object no longer keeps it.
  R_ReleaseObject(old);
  return old;
}
