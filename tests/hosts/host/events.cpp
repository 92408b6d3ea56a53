/*
 * Ties script procedures to events of R's objects and runs them when R forwards an event. connect
 * stores a connection under the id R chose; serve looks that id up, and runHandler joins the
 * stored prefix to the event's name to find the procedure. disconnect and disconnectAll drop
 * entries and tell R. Handlers run only while setEngine has supplied an engine; without one, an
 * event on a known connection is answered with S_OK and nothing is called.
 */
#include "events.h"

#include <olectl.h>  // for CONNECT_E_NOCONNECTION

#include <map>
#include <string>

#include "channel.h"
#include "proxy.h"

using hostwire::Reader;
using hostwire::Writer;

namespace events {

namespace {

// names maps an event's dispatch identifier to the name R gave for it; an identifier missing there
// runs no handler. objectId is a plain number, so a connection keeps no count on the proxy.
struct Connection {
  uint32_t objectId;
  std::wstring prefix;
  std::map<DISPID, std::wstring> names;
};

IActiveScript* currentEngine = nullptr;
// By R's connection id.
std::map<uint32_t, Connection> connections;

// A VARIANT's value past a script variable's reference.
VARIANT* valueOf(VARIANT* arg) {
  while (arg != nullptr && V_VT(arg) == (VT_BYREF | VT_VARIANT)) arg = V_VARIANTREF(arg);
  return arg;
}

void reply(HRESULT hr) {
  Writer out;
  out.u8(hostwire::kEventReply);
  out.u32((uint32_t)hr);
  channel::send(out);
}

// The status of the script's handler of the event, S_OK when it has none.
HRESULT runHandler(const Connection& connection, DISPID id, DISPPARAMS* params) {
  auto named = connection.names.find(id);
  if (named == connection.names.end() || currentEngine == nullptr) return S_OK;
  IDispatch* script = nullptr;
  // A null item name asks for the engine's global namespace, where the script's top-level
  // procedures are.
  HRESULT hr = currentEngine->GetScriptDispatch(nullptr, &script);
  if (FAILED(hr)) return hr;
  // The prefix "obj_" and the event "Changed" give "obj_Changed". The string has to stay alive
  // through the lookup, as names[0] points into its buffer.
  std::wstring name = connection.prefix + named->second;
  LPOLESTR names[1] = {&name[0]};
  DISPID handler = DISPID_UNKNOWN;
  if (FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &handler))) {
    script->Release();
    return S_OK;  // a script without the handler ignores the event
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep = {};
  UINT argErr = 0;
  hr = script->Invoke(handler, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, &result, &excep, &argErr);
  VariantClear(&result);
  // The caller of Invoke owns these strings. Without an exception they are still null, and freeing
  // null does nothing.
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  script->Release();
  return hr;
}

HRESULT endConnection(uint32_t connectionId) {
  // The entry goes before R is asked, so an event served during the wait finds no connection and
  // runs no handler.
  connections.erase(connectionId);
  Writer message;
  message.u8(hostwire::kDisconnect);
  message.u32(connectionId);
  std::vector<uint8_t> answer = channel::request(message, hostwire::kDisconnectReply);
  Reader in(answer.data() + 1, answer.size() - 1);
  return (HRESULT)in.u32();
}

}  // namespace

void setEngine(IActiveScript* engine) { currentEngine = engine; }

HRESULT connect(VARIANT* object, VARIANT* prefix) {
  object = valueOf(object);
  prefix = valueOf(prefix);
  if (object == nullptr || V_VT(object) != VT_DISPATCH || prefix == nullptr || V_VT(prefix) != VT_BSTR)
    return DISP_E_TYPEMISMATCH;
  Proxy* proxy = Proxy::fromInterface(V_DISPATCH(object));
  if (proxy == nullptr) return E_INVALIDARG;  // only R's objects fire here
  Writer message;
  message.u8(hostwire::kConnect);
  message.u32(proxy->id());
  std::vector<uint8_t> answer = channel::request(message, hostwire::kConnectReply);
  Reader in(answer.data() + 1, answer.size() - 1);
  HRESULT hr = (HRESULT)in.u32();
  if (FAILED(hr)) return hr;
  Connection connection;
  connection.objectId = proxy->id();
  connection.prefix.assign(V_BSTR(prefix), SysStringLen(V_BSTR(prefix)));
  uint32_t connectionId = in.u32();
  uint32_t count = in.u32();
  // Testing in.failed ends the loop when the message runs out, however large count is.
  for (uint32_t i = 0; i < count && !in.failed; ++i) {
    DISPID id = (DISPID)in.u32();
    BSTR name = in.bstr();
    if (name != nullptr) connection.names[id] = std::wstring(name, SysStringLen(name));
    SysFreeString(name);
  }
  if (in.failed || !in.atEnd()) {
    channel::output(L"host: malformed connection from R");
    // R has reported the connection as made, so it is ended there too. Nothing is in the map yet,
    // and the erase inside endConnection does nothing.
    endConnection(connectionId);
    return E_UNEXPECTED;
  }
  connections[connectionId] = connection;
  return S_OK;
}

HRESULT disconnect(VARIANT* object) {
  object = valueOf(object);
  if (object == nullptr || V_VT(object) != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  Proxy* proxy = Proxy::fromInterface(V_DISPATCH(object));
  if (proxy == nullptr) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (auto c = connections.begin(); c != connections.end();) {
    uint32_t connectionId = c->first;
    bool ofObject = c->second.objectId == proxy->id();
    // The iterator moves on before endConnection erases the entry, since erasing a map element
    // invalidates iterators to that element.
    ++c;
    if (ofObject) {
      HRESULT ended = endConnection(connectionId);
      // Keeps the first failure but still ends the remaining connections. An object without
      // connections gives S_OK.
      if (SUCCEEDED(hr)) hr = ended;
    }
  }
  return hr;
}

// Takes the first entry afresh on each pass, so no iterator has to survive the wait for R inside
// endConnection.
void disconnectAll() {
  while (!connections.empty()) endConnection(connections.begin()->first);
}

void serve(const std::vector<uint8_t>& message) {
  Reader in(message.data() + 1, message.size() - 1);
  uint32_t connectionId = in.u32();
  DISPID id = (DISPID)in.u32();
  uint32_t cArgs = in.u32();
  // Checked before the argument vector is sized, so a bad count can't cause a huge allocation:
  // 4096 passes, 4097 is refused.
  if (in.failed || cArgs > 4096) {
    channel::output(L"host: malformed event from R");
    reply(E_UNEXPECTED);
    return;
  }
  ProxyIds ids;
  hostwire::Targets targets;
  std::vector<VARIANT> args(cArgs);
  bool readable = true;
  // readValue stands left of &&, so it runs for each argument even after one has failed.
  for (VARIANT& arg : args) readable = hostwire::readValue(in, &arg, ids, targets) && readable;
  HRESULT hr = E_UNEXPECTED;
  auto connection = connections.find(connectionId);
  if (!readable || !in.atEnd()) {
    channel::output(L"host: malformed event from R");
  } else if (connection == connections.end()) {
    hr = CONNECT_E_NOCONNECTION;
  } else {
    DISPPARAMS params = {args.data(), nullptr, cArgs, 0};
    // A copy: the handler may disconnect, which erases the entry.
    Connection handled = connection->second;
    hr = runHandler(handled, id, &params);
  }
  for (VARIANT& arg : args) VariantClear(&arg);
  targets.clear();
  reply(hr);
}

}  // namespace events
