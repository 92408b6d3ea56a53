// The R side of the script-host harness's events (test support, internal):
// when a script calls host.ConnectObject on an R object, the host asks
// here, and the bridge advises a sink of its own to the object's default
// source interface on the script's behalf. The sink forwards every event to
// the host, whose script handles it; while the host runs the handler, the
// harness's R function that forwards it serves the handler's own calls.
#include <map>
#include <new>
#include <utility>

#include "base/heldInterface.h"
#include "base/preserved.h"  // for PreservedValue
#include "base/trap.h"
#include "client/clientTypeInfo.h"
#include "platform/com_object.h"
#include "testsupport/hostBridge.h"

using hostwire::Reader;
using hostwire::Writer;

namespace {

class HostEventSink final : public ComObject<IDispatch> {
 public:
  // keep: list(bridge, forward), the bridge whose ids number the events'
  // objects and the R function that sends a message and answers the host's
  // reply.
  HostEventSink(uint32_t connectionId, hostwire::ObjectIds* ids, PreservedValue&& keep)
      : m_connectionId(connectionId), m_ids(ids), m_keep(std::move(keep)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n == nullptr) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }

  // The event goes to the host as it came, its arguments last first; the
  // script's handler's status comes back.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (result != nullptr) VariantInit(result);
    UINT cArgs = params == nullptr ? 0 : params->cArgs;
    if (params != nullptr && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    Writer out;
    out.u8(hostwire::kEvent);
    out.u32(m_connectionId);
    out.u32((uint32_t)id);
    out.u32(cArgs);
    for (UINT i = 0; i < cArgs; ++i) hostwire::writeValue(out, params->rgvarg[i], *m_ids);
    HRESULT status = E_FAIL;
    bool answered = runTrapped([&] {
      SEXP message = PROTECT(rawFrom(out.bytes));
      SEXP call = PROTECT(Rf_lang2(VECTOR_ELT(m_keep, 1), message));
      SEXP reply = Rf_eval(call, R_GlobalEnv);
      if (TYPEOF(reply) == RAWSXP && XLENGTH(reply) == 5 && RAW(reply)[0] == hostwire::kEventReply) {
        Reader in(RAW(reply) + 1, 4);
        status = (HRESULT)in.u32();
      }
      UNPROTECT(2);
    });
    return answered ? status : E_FAIL;
  }

 private:
  ~HostEventSink() override = default;
  uint32_t m_connectionId;
  hostwire::ObjectIds* m_ids;
  PreservedValue m_keep;
};

struct HostConnection {
  IConnectionPoint* point;  // one count
  DWORD cookie;
};

// The connections the host asked for, by the id it knows them under.
class HostConnections {
 public:
  ~HostConnections() { endAll(); }
  uint32_t add(IConnectionPoint* point, DWORD cookie) {
    byId[next] = {point, cookie};
    return next++;
  }
  // Unadvise's status, CONNECT_E_NOCONNECTION for an id it does not know.
  HRESULT end(uint32_t id) {
    auto found = byId.find(id);
    if (found == byId.end()) return CONNECT_E_NOCONNECTION;
    HostConnection connection = found->second;
    byId.erase(found);
    HRESULT hr = connection.point->Unadvise(connection.cookie);
    connection.point->Release();
    return hr;
  }
  void endAll() {
    while (!byId.empty()) end(byId.begin()->first);
  }
  size_t live() const { return byId.size(); }
  uint32_t nextId() const { return next; }

 private:
  std::map<uint32_t, HostConnection> byId;
  uint32_t next = 1;
};

extern "C" void connectionsFinalizer(SEXP handle) {
  auto* connections = static_cast<HostConnections*>(R_ExternalPtrAddr(handle));
  if (connections == nullptr) return;
  R_ClearExternalPtr(handle);
  delete connections;
}

HostConnections* connectionsOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("QuillHostConnections") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Expected the host's connections");
  return static_cast<HostConnections*>(R_ExternalPtrAddr(handle));
}

// Advises sink (whose count this takes over) to the default source
// interface of object: its status, the connection's id, and the events'
// names by identifier, which the host needs to find the script's handlers.
void connect(HostConnections& connections, IDispatch* object, HostEventSink* sink, Writer& out) {
  Held<IDispatch> heldSink(sink);
  Held<IConnectionPointContainer> container;
  Held<IConnectionPoint> point;
  TypeDescription described;
  HRESULT hr = object == nullptr ? E_INVALIDARG
                                 : object->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
  if (SUCCEEDED(hr)) hr = readDispatchType(object, &described);
  if (hr == S_FALSE || (SUCCEEDED(hr) && !described.hasEvents())) hr = CONNECT_E_NOCONNECTION;
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(described.eventsId, point.out());
  DWORD cookie = 0;
  if (SUCCEEDED(hr)) hr = point->Advise(sink, &cookie);
  out.u32((uint32_t)hr);
  if (FAILED(hr)) return;
  out.u32(connections.add(point.release(), cookie));
  out.u32((uint32_t)described.events.size());
  for (const MemberDescription& event : described.events) {
    out.u32((uint32_t)event.id);
    out.string(event.name.data(), (uint32_t)event.name.size());
  }
}

}  // namespace

extern "C" SEXP R_hostEventsNew() {
  SEXP handle =
      PROTECT(R_MakeExternalPtr(new HostConnections(), Rf_install("QuillHostConnections"), R_NilValue));
  R_RegisterCFinalizerEx(handle, connectionsFinalizer, TRUE);
  UNPROTECT(1);
  return handle;
}

extern "C" SEXP R_hostEventsLive(SEXP connections) {
  return Rf_ScalarInteger((int)connectionsOf(connections)->live());
}

extern "C" SEXP R_hostEventsEndAll(SEXP connections) {
  connectionsOf(connections)->endAll();
  return R_NilValue;
}

// Answers a connection or a disconnection the host asks for; forward is the
// R function through which the new sink sends its events. The reply.
extern "C" SEXP R_hostEventsServe(SEXP connections, SEXP bridge, SEXP message, SEXP forward) {
  HostConnections* table = connectionsOf(connections);
  if (TYPEOF(message) != RAWSXP || XLENGTH(message) != 5 || !Rf_isFunction(forward) ||
      (RAW(message)[0] != hostwire::kConnect && RAW(message)[0] != hostwire::kDisconnect))
    Rf_error("A connection request is five bytes, with a function to forward events");
  Reader in(RAW(message) + 1, 4);
  uint32_t id = in.u32();
  if (RAW(message)[0] == hostwire::kDisconnect) {
    Writer out;
    out.u8(hostwire::kDisconnectReply);
    out.u32((uint32_t)table->end(id));
    return rawFrom(out.bytes);
  }
  // Everything R may refuse comes before anything is held.
  IDispatch* object = bridgeDispatch(bridge, id);
  hostwire::ObjectIds* ids = &bridgeIds(bridge);
  SEXP keep = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(keep, 0, bridge);
  SET_VECTOR_ELT(keep, 1, forward);
  PreservedValue kept(keep);
  Writer out;
  out.u8(hostwire::kConnectReply);
  connect(*table, object, new HostEventSink(table->nextId(), ids, std::move(kept)), out);
  UNPROTECT(1);
  return rawFrom(out.bytes);
}

extern const R_CallMethodDef hostEventsCallMethods[] = {
    QUILL_CALL(R_hostEventsNew, 0),
    QUILL_CALL(R_hostEventsLive, 1),
    QUILL_CALL(R_hostEventsEndAll, 1),
    QUILL_CALL(R_hostEventsServe, 4),
    {nullptr, nullptr, 0},
};
