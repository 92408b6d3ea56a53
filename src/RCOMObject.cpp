// The server object base: COM identity, reference counting, and the answers
// every server kind shares.
#include "RCOMObject.h"

#include <limits>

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
    SET_VECTOR_ELT(box, 0, Rf_eval(call, packageNamespace()));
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

// A count held for the duration of one call.
class CallHold {
 public:
  explicit CallHold(IUnknown* object) : m_object(object) { m_object->AddRef(); }
  ~CallHold() { m_object->Release(); }
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  IUnknown* m_object;
};

}  // namespace

STDMETHODIMP RCOMObject::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (m_destroyed) return CO_E_OBJNOTCONNECTED;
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
  traceText("[end RCOMObject::QueryInterface]\n");
  CoTaskMemFree(text);
  return result;
}

STDMETHODIMP_(ULONG) RCOMObject::AddRef() { return (ULONG)InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) RCOMObject::Release() {
  LONG count = InterlockedDecrement(&m_cRef);
  if (count != 0) return (ULONG)count;
  if (m_destroyed)
    delete this;
  else
    finalRelease();
  return 0;
}

void RCOMObject::finalRelease() {
  // Far out of reach, as the established frameworks do: AddRef/Release
  // pairs made by destroy() cannot bring the count to zero a second time.
  const LONG stabilised = -(std::numeric_limits<LONG>::max() / 2);
  m_cRef = stabilised;
  destroy();
  R_ReleaseObject(obj);
  obj = R_NilValue;
  m_destroyed = true;
  LONG kept = m_cRef - stabilised;
  if (kept <= 0) {
    delete this;
    return;
  }
  // destroy() kept references: they reach a destroyed object until the last
  // of them is released.
  m_cRef = kept;
}

STDMETHODIMP RCOMObject::GetIDsOfNames(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale,
                                       DISPID* id) {
  if (m_destroyed) return CO_E_OBJNOTCONNECTED;
  CallHold hold(this);
  return memberIDs(refId, name, cNames, locale, id);
}

STDMETHODIMP RCOMObject::Invoke(DISPID id, REFIID refId, LCID locale, WORD method,
                                DISPPARAMS* parms, VARIANT* var, EXCEPINFO* excep,
                                UINT* argNumErr) {
  if (m_destroyed) return CO_E_OBJNOTCONNECTED;
  CallHold hold(this);
  return invokeMember(id, refId, locale, method, parms, var, excep, argNumErr);
}

STDMETHODIMP RCOMObject::GetTypeInfoCount(UINT* n) {
  if (n == nullptr) return E_POINTER;
  *n = 0;
  return m_destroyed ? CO_E_OBJNOTCONNECTED : S_OK;
}

STDMETHODIMP RCOMObject::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo != nullptr) *typeInfo = nullptr;
  return E_NOTIMPL;
}

SEXP RCOMObject::R_setObject(SEXP def) {
  SEXP old = obj;
  obj = def;
  R_PreserveObject(def);
  // The caller receives the old value; the object no longer keeps it.
  R_ReleaseObject(old);
  return old;
}
