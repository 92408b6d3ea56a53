// The server object base: COM identity, reference counting, the answers
// every server kind shares, and the generic path from a dispatch call to an
// R call: names are positions among R names, and an Invoke is one evaluated
// call with the client's arguments, converted, in the order the client
// stored them.
#include "server/RCOMObject.h"

#include <limits>
#include <unordered_set>

#include "base/callbacks.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/dispatchBinder.h"
#include "log/errorLog.h"
#include "server/comBoundary.h"
#include "server/comObjectDispatch.h"  // for memberTableOf
#include "server/memberNames.h"

namespace {

// Asks the package's R-level QueryInterface about an interface; R NULL when
// the evaluation fails.
SEXP callQueryInterfaceMethod(SEXP def, const char* text) {
  // The answer goes into a protected box: after the body returns, the trap's
  // own R code runs and may collect what only a C variable holds.
  SEXP box = PROTECT(Rf_allocVector(VECSXP, 1));
  runTrapped([&] {
    SEXP iid = PROTECT(scalarString(text));
    SET_VECTOR_ELT(box, 0, callPackage(Callback::QueryInterface, {def, iid}));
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

// The kinds that call R functions take the client's arguments as it stored
// them, converted as served calls' arguments are.
const ArgumentBinding storedBinding{ArgumentOrder::stored, numberReferenceArgument};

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

// The servers allocated now, by the address of their one IUnknown.
std::unordered_set<const IUnknown*>& liveServers() {
  static std::unordered_set<const IUnknown*> servers;
  return servers;
}

}  // namespace

void RCOMObject::noteLiveServer(RCOMObject* server, bool live) {
  const IUnknown* identity = static_cast<IDispatch*>(server);
  if (live)
    liveServers().insert(identity);
  else
    liveServers().erase(identity);
}

RCOMObject* RCOMObject::ofInterface(IUnknown* unknown) {
  if (unknown == nullptr || liveServers().count(unknown) == 0) return nullptr;
  return static_cast<RCOMObject*>(static_cast<IDispatch*>(unknown));
}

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
  } else if (IUnknown* part = m_typeInfo.interfaceFor(iid)) {
    *ppv = part;
  } else if (IUnknown* events = m_events.interfaceFor(iid)) {
    *ppv = events;
  } else if (IsEqualIID(iid, IID_IExternalConnection)) {
    *ppv = static_cast<IExternalConnection*>(&m_connections);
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
  // After destroy(), which may still fire a last event.
  m_events.close();
  obj.release();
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
  if (cNames == 0 || name == nullptr) return E_INVALIDARG;
  if (id == nullptr) return E_POINTER;
  CallHold hold(this);
  return memberIDs(refId, name, cNames, locale, id);
}

STDMETHODIMP RCOMObject::Invoke(DISPID id, REFIID refId, LCID locale, WORD method,
                                DISPPARAMS* parms, VARIANT* var, EXCEPINFO* excep,
                                UINT* argNumErr) {
  if (m_destroyed) return CO_E_OBJNOTCONNECTED;
  HRESULT refused = refusedParams(method, parms, argNumErr);
  if (FAILED(refused)) return refused;
  CallHold hold(this);
  return invokeMember(id, refId, locale, method, parms, var, excep, argNumErr);
}

STDMETHODIMP RCOMObject::GetTypeInfoCount(UINT* n) {
  if (n == nullptr) return E_POINTER;
  *n = 0;
  return m_destroyed ? CO_E_OBJNOTCONNECTED : m_typeInfo.count(n);
}

STDMETHODIMP RCOMObject::GetTypeInfo(UINT i, LCID, ITypeInfo** typeInfo) {
  if (typeInfo != nullptr) *typeInfo = nullptr;
  if (m_destroyed) return CO_E_OBJNOTCONNECTED;
  return m_typeInfo.dispatchType(i, typeInfo);
}

SEXP RCOMObject::R_setObject(SEXP def) {
  SEXP old = obj;
  // The caller receives the old value; the object no longer keeps it.
  obj.reset(def);
  return old;
}

std::string RCOMObject::logLabel() {
  static const struct {
    const char* className;
    const char* kind;
  } kinds[] = {{"RCOMSObject", "definition-list server"},
               {"RCOMEnvironmentObject", "environment server"},
               {"RCOMFunctionsObject", "function-list server"},
               {"RCOMS4Object", "S4 server"}};
  std::string label = getClassName();
  for (const auto& known : kinds)
    if (label == known.className) label = known.kind;
  if (memberTableOf(obj) != nullptr) label = "comObject() server";
  if (!m_sourceName.empty()) label += " \"" + m_sourceName + "\"";
  return label;
}

SEXP RCOMObject::positionalMemberNames() {
  if (TYPEOF(obj) == STRSXP) return obj;
  if (TYPEOF(obj) == VECSXP) return Rf_getAttrib(obj, R_NamesSymbol);
  return R_NilValue;
}

HRESULT RCOMObject::callRFunc(SEXP func, DISPID id, REFIID, LCID, WORD, DISPPARAMS* parms, VARIANT* var,
                              EXCEPINFO* excep, UINT*) {
  CallReferenceScope references(parms);
  RaisedError error;
  HRESULT answer = answerCall(
      [&] {
        SEXP call = PROTECT(boundCall(func, leadingArgument(), parms, storedBinding));
        SEXP value = Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1);
        return value;
      },
      var, excep, sourceName(), &error);
  if (error.raised) {
    SEXP names = positionalMemberNames();
    R_xlen_t at = (R_xlen_t)id - firstPositionalID;
    bool named = TYPEOF(names) == STRSXP && at >= 0 && at < XLENGTH(names) && STRING_ELT(names, at) != NA_STRING;
    traceFailedCall(logLabel(), named ? CHAR(STRING_ELT(names, at)) : "", id, error.message);
  }
  return answer;
}

HRESULT RCOMObject::findMember(SEXP names, LPOLESTR* name, DISPID* id) {
  char buf[memberNameBufferSize];
  // A name whose narrow form does not fit the buffer is not one of ours.
  if (!narrowMemberName(name[0], buf)) return S_FALSE;
  // Only a name beyond ASCII needs R, which may fail.
  if (isAscii(buf)) return lookupRName(names, buf, id);
  HRESULT found = S_FALSE;
  runTrapped([&] { found = lookupRName(names, buf, id); });
  return found;
}

void logUnknownNames(LPOLESTR* name, UINT cNames, const DISPID* id) {
  if (cNames == 0 || name == nullptr || id == nullptr) return;
  char member[memberNameBufferSize];
  if (!narrowMemberName(name[0], member)) member[0] = '\0';
  if (id[0] == DISPID_UNKNOWN) {
    traceTextString("Couldn't find method ", member, TraceKind::failure);
    return;
  }
  char argument[memberNameBufferSize];
  for (UINT i = 1; i < cNames; ++i) {
    if (id[i] != DISPID_UNKNOWN) continue;
    if (!narrowMemberName(name[i], argument)) argument[0] = '\0';
    traceParts({"Couldn't find argument ", argument, " of method ", member, "\n"},
               TraceKind::failure);
  }
}

HRESULT RCOMObject::lookupRName(SEXP names, const char* str, DISPID* id) {
  traceParts({"Looking for method '", str, "'\n"});
  R_xlen_t at = findNameAnyCase(names, str);
  if (at >= 0) {
    *id = (DISPID)at + firstPositionalID;
    traceParts({"Method id for ", str, " = ", (int)*id, "\n"});
    return S_OK;
  }
  traceTextString("Couldn't find method ", str, TraceKind::failure);
  return S_FALSE;
}
