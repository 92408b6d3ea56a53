// The R client's side of events: a sink made in R, whose Invoke calls the R
// handler of the event it is given, and the connection comConnect() makes
// of it: the connection point it advised, the cookie, and the sink. The
// sink holds nothing of the object it listens to, so a connection makes no
// cycle of counts; the connection itself holds the point, as any client
// does, until comDisconnect() or R's collection ends it.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/callbacks.h"
#include "base/heldInterface.h"
#include "base/preserved.h"  // for PreservedValue
#include "base/transientMemory.h"  // for RTransientMemory
#include "base/trap.h"
#include "client/client.h"
#include "convert/converters.h"
#include "convert/dispatchBinder.h"
#include "log/errorLog.h"
#include "platform/com_object.h"
#include "registration.h"

namespace {

// The parts of a sink's handler table, as comConnect() builds it: by
// handler, the event's identifier, the function, the event's name and its
// number of parameters.
enum HandlerSlot { idsSlot, functionsSlot, namesSlot, aritySlot, tableLength };

bool isOmitted(const VARIANT* var) { return V_VT(var) == VT_ERROR && V_ERROR(var) == DISP_E_PARAMNOTFOUND; }

// An event's argument as its handler gets it: converted as a served call's
// argument is, an omitted one (also behind a script host's reference)
// missing, so that the handler's default applies.
SEXP handlerArgument(VARIANT* var, R_xlen_t, const ArgumentBinding&) {
  if (isOmitted(var)) return R_MissingArg;
  if (V_VT(var) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(var) != nullptr && isOmitted(V_VARIANTREF(var)))
    return R_MissingArg;
  return convertArgumentToR(var, ByReference::numbers);
}

class EventSink final : public ComObject<IDispatch> {
 public:
  // table: see HandlerSlot.
  EventSink(REFIID iid, PreservedValue&& table) : m_iid(iid), m_table(std::move(table)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n == nullptr) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  // Sources call events by identifier; a sink has no names to give.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) override {
    if (ids != nullptr)
      for (UINT i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD method, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT* argNumErr) override;

 private:
  ~EventSink() override = default;
  // The events' interface, a dispatch interface, is answered as IDispatch.
  IUnknown* answerAlso(REFIID iid) override { return IsEqualIID(iid, m_iid) ? this : nullptr; }
  // The handler's position in the table, or -1 for an event without one.
  R_xlen_t handlerOf(DISPID id) const;

  IID m_iid;
  PreservedValue m_table;
};

R_xlen_t EventSink::handlerOf(DISPID id) const {
  SEXP ids = VECTOR_ELT(m_table, idsSlot);
  for (R_xlen_t i = 0; i < XLENGTH(ids); ++i)
    if (INTEGER(ids)[i] == id) return i;
  return -1;
}

// A handler's R error: told to this session as a "QuillServer_warning_handler"
// (to the R code that fired, when it is in view, else at R's next top
// level), and to the source as DISP_E_EXCEPTION, so that it does not count
// the event as delivered.
HRESULT handlerFailed(const char* event, const std::string& message, EXCEPINFO* excep) {
  traceFailure("The handler of event %s failed: %s\n", event, message.c_str());
  std::string description = std::string("The handler of event ") + event + " failed: " + message;
  runTrapped([&] {
    SEXP text = PROTECT(Rf_mkString(description.c_str()));
    callPackage(Callback::handlerFailureWarning, {text});
    UNPROTECT(1);
  });
  if (excep != nullptr) {
    memset(excep, 0, sizeof *excep);
    excep->bstrSource = narrowToBstr("R event handler");
    excep->bstrDescription = narrowToBstr(description.c_str());
    excep->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

// Calls the event's handler with its arguments in the source's order (named
// ones at their parameters' places).
STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD method, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excep, UINT* argNumErr) {
  // Counts that promise more than the arrays hold are refused unread.
  HRESULT refused = refusedParams(method, params, argNumErr);
  if (FAILED(refused)) return refused;
  R_xlen_t at = handlerOf(id);
  if (at < 0) {
    if (result != nullptr) VariantInit(result);
    return S_OK;
  }
  // A named argument's identifier is its parameter's position.
  ArgumentBinding binding{ArgumentOrder::client, handlerArgument};
  binding.named = NamedArguments::placed;
  binding.parameters = INTEGER(VECTOR_ELT(m_table, aritySlot))[at];
  refused = refusedArguments(params, binding);
  if (FAILED(refused)) return refused;
  if (result != nullptr) VariantInit(result);
  // The handler may end its own connection, the sink's last count when the
  // source holds none of its own while it calls.
  AddRef();
  struct Hold {
    EventSink* sink;
    ~Hold() { sink->Release(); }
  } hold{this};
  RTransientMemory transient;
  CallReferenceScope references;
  std::string message;
  bool handled = runTrapped(
      [&] {
        SEXP call = PROTECT(boundCall(VECTOR_ELT(VECTOR_ELT(m_table, functionsSlot), at), nullptr, params, binding));
        Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1);
      },
      &message, nullptr, IsolatedWarnings::logged);
  if (!handled) return handlerFailed(CHAR(STRING_ELT(VECTOR_ELT(m_table, namesSlot), at)), message, excep);
  return S_OK;
}

// What comConnect() made: the point it advised (one count; null once the
// connection ended), the cookie, and the sink (one count).
struct EventConnection {
  IConnectionPoint* point;
  IDispatch* sink;
  DWORD cookie;
};

const char* const kConnectionTag = "QuillEventConnection";

// Ends the connection: Unadvise, then every count given back. The status
// Unadvise answered, or S_FALSE when the connection had already ended.
HRESULT endConnection(EventConnection* connection) {
  if (connection->point == nullptr) return S_FALSE;
  IConnectionPoint* point = connection->point;
  IDispatch* sink = connection->sink;
  connection->point = nullptr;
  connection->sink = nullptr;
  HRESULT hr = point->Unadvise(connection->cookie);
  point->Release();
  sink->Release();
  return hr;
}

extern "C" void connectionFinalizer(SEXP handle) {
  auto* connection = static_cast<EventConnection*>(R_ExternalPtrAddr(handle));
  if (connection == nullptr) return;
  R_ClearExternalPtr(handle);
  endConnection(connection);
  delete connection;
}

EventConnection* connectionOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install(kConnectionTag))
    Rf_error("Expected an event connection");
  auto* connection = static_cast<EventConnection*>(R_ExternalPtrAddr(handle));
  if (connection == nullptr) Rf_error("The event connection is from another session");
  return connection;
}

SEXP adviseAnswer(HRESULT status, const char* step, SEXP connection) {
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP stepText = PROTECT(Rf_mkString(step));
  SEXP answer = namedList({{"status", statusValue}, {"step", stepText}, {"connection", connection}});
  UNPROTECT(2);
  return answer;
}

}  // namespace

// Connects a sink made of handlers to obj's connection point for the source
// interface iid: handlers[[i]] handles the event of identifier ids[i] (named
// names[i], for the log) and arity[i] parameters. list(status, step,
// connection): the connection's handle when status succeeded, else the step
// that failed.
extern "C" SEXP R_comAdvise(SEXP obj, SEXP iidText, SEXP ids, SEXP handlers, SEXP names, SEXP arity) {
  IUnknown* object = interfaceOf(obj);
  GUID iid = guidFromR(iidText);
  R_xlen_t n = Rf_xlength(ids);
  if (TYPEOF(ids) != INTSXP || TYPEOF(handlers) != VECSXP || TYPEOF(names) != STRSXP || TYPEOF(arity) != INTSXP ||
      XLENGTH(handlers) != n || XLENGTH(names) != n || XLENGTH(arity) != n)
    Rf_error("The handlers must be a list with one identifier, name and parameter count each");
  SEXP table = PROTECT(Rf_allocVector(VECSXP, tableLength));
  SET_VECTOR_ELT(table, idsSlot, ids);
  SET_VECTOR_ELT(table, functionsSlot, handlers);
  SET_VECTOR_ELT(table, namesSlot, names);
  SET_VECTOR_ELT(table, aritySlot, arity);
  // Made before any count is taken, so that an R error leaves nothing held.
  auto* connection = new EventConnection{nullptr, nullptr, 0};
  SEXP handle = PROTECT(R_MakeExternalPtr(connection, Rf_install(kConnectionTag), R_NilValue));
  R_RegisterCFinalizerEx(handle, connectionFinalizer, TRUE);
  PreservedValue keptTable(table);
  EventSink* sink = new (std::nothrow) EventSink(iid, std::move(keptTable));
  if (sink == nullptr) {
    keptTable.release();  // the error's jump skips its destructor
    UNPROTECT(2);
    Rf_error("No memory for an event sink");
  }
  Held<IDispatch> heldSink(sink);
  Held<IConnectionPointContainer> container;
  Held<IConnectionPoint> point;
  const char* step = "QueryInterface(IConnectionPointContainer)";
  HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
  if (SUCCEEDED(hr) && container.get() == nullptr) hr = E_POINTER;
  if (SUCCEEDED(hr)) {
    step = "FindConnectionPoint";
    hr = container->FindConnectionPoint(iid, point.out());
    if (SUCCEEDED(hr) && point.get() == nullptr) hr = E_POINTER;
  }
  DWORD cookie = 0;
  if (SUCCEEDED(hr)) {
    step = "Advise";
    hr = point->Advise(sink, &cookie);
  }
  // Every count settled before R allocates, which may fail with an R error.
  container.reset();
  if (SUCCEEDED(hr)) {
    connection->point = point.release();
    connection->sink = heldSink.release();
    connection->cookie = cookie;
  } else {
    point.reset();
    heldSink.reset();
  }
  SEXP answer = adviseAnswer(hr, step, SUCCEEDED(hr) ? handle : R_NilValue);
  UNPROTECT(2);
  return answer;
}

// Ends a connection: the status Unadvise answered, S_FALSE when it had
// already ended.
extern "C" SEXP R_comUnadvise(SEXP handle) { return Rf_ScalarReal(endConnection(connectionOf(handle))); }

// list(connected, cookie) of a connection.
extern "C" SEXP R_connectionState(SEXP handle) {
  EventConnection* connection = connectionOf(handle);
  SEXP connected = PROTECT(Rf_ScalarLogical(connection->point != nullptr));
  SEXP cookie = PROTECT(Rf_ScalarReal((double)connection->cookie));
  SEXP state = namedList({{"connected", connected}, {"cookie", cookie}});
  UNPROTECT(2);
  return state;
}

extern const R_CallMethodDef eventSinkCallMethods[] = {
    QUILL_CALL(R_comAdvise, 6),
    QUILL_CALL(R_comUnadvise, 1),
    QUILL_CALL(R_connectionState, 1),
    {nullptr, nullptr, 0},
};
