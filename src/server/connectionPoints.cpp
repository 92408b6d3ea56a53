#include "server/connectionPoints.h"

#include <memory>
#include <new>

#include "base/COMError.h"    // for GetScodeString
#include "log/errorLog.h"
#include "server/memberNames.h"  // for narrowMemberName
#include "server/positionalEnumerator.h"

namespace {

IUnknown* unknownOf(const CONNECTDATA& connection) { return connection.pUnk; }
IUnknown* unknownOf(IConnectionPoint* point) { return point; }

// What an enumerator walks: the items as they stood when it was made, each
// with a count of the list's own, shared by the enumerator and its clones.
template <class Item>
class Snapshot {
 public:
  explicit Snapshot(std::vector<Item> items) : m_items(std::move(items)) {}
  ~Snapshot() {
    for (const Item& item : m_items) unknownOf(item)->Release();
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  ULONG size() const { return (ULONG)m_items.size(); }
  // Each item handed out with a count for the caller.
  HRESULT fetch(ULONG first, ULONG count, Item* out) const {
    for (ULONG i = 0; i < count; ++i) {
      out[i] = m_items[first + i];
      unknownOf(out[i])->AddRef();
    }
    return S_OK;
  }

 private:
  std::vector<Item> m_items;
};

// A new enumerator over items, which the enumerator takes over with the
// counts they hold; null (the counts given back) when memory runs out.
template <class Interface, class Item>
Interface* newEnumerator(std::vector<Item> items) {
  std::shared_ptr<Snapshot<Item>> snapshot;
  try {
    snapshot = std::make_shared<Snapshot<Item>>(std::move(items));
  } catch (const std::bad_alloc&) {
    for (const Item& item : items) unknownOf(item)->Release();
    return nullptr;
  }
  return new (std::nothrow) PositionalEnumerator<Interface, Item, Snapshot<Item>>(std::move(snapshot));
}

// The statuses of a sink that is no longer there to be called: its proxy
// lost the object or its process, or (in process) the object was destroyed.
bool hasGoneAway(HRESULT hr) {
  switch (hr) {
    case CO_E_OBJNOTCONNECTED:
    case RPC_E_DISCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
      return true;
    default:
      return hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
  }
}

void freeExcepInfo(EXCEPINFO* excep) {
  SysFreeString(excep->bstrSource);
  SysFreeString(excep->bstrDescription);
  SysFreeString(excep->bstrHelpFile);
}

}  // namespace

IUnknown* ServerEvents::interfaceFor(REFIID iid) {
  if (!declared() || !IsEqualIID(iid, IID_IConnectionPointContainer)) return nullptr;
  return &m_container;
}

bool ServerEvents::connected(DWORD cookie) const {
  for (const Connection& c : m_connections)
    if (c.cookie == cookie) return true;
  return false;
}

bool ServerEvents::disconnect(DWORD cookie) {
  for (auto c = m_connections.begin(); c != m_connections.end(); ++c) {
    if (c->cookie != cookie) continue;
    IDispatch* sink = c->sink;
    // Out of the list first: the sink's last release may call the server.
    m_connections.erase(c);
    sink->Release();
    return true;
  }
  return false;
}

void ServerEvents::close() {
  m_closed = true;
  std::vector<Connection> released;
  released.swap(m_connections);
  for (const Connection& c : released) c.sink->Release();
}

int ServerEvents::fire(DISPID id, DISPPARAMS* params, const char* eventName) {
  std::vector<Connection> called = m_connections;
  for (const Connection& c : called) c.sink->AddRef();
  int took = 0;
  for (const Connection& c : called) {
    if (!connected(c.cookie)) continue;
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    HRESULT hr = c.sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, &result, &excep,
                                &argErr);
    VariantClear(&result);
    if (SUCCEEDED(hr)) {
      ++took;
    } else {
      if (excep.pfnDeferredFillIn != nullptr) excep.pfnDeferredFillIn(&excep);
      char status[256];
      GetScodeString(hr, status, sizeof status);
      // On the stack: no R code runs here, so none may fail.
      char description[memberNameBufferSize] = "";
      if (excep.bstrDescription != nullptr && !narrowMemberName(excep.bstrDescription, description))
        description[0] = '\0';
      bool gone = hasGoneAway(hr);
      traceFailure("Event %s: the sink of connection %lu failed: %s%s%s%s\n", eventName,
                   (unsigned long)c.cookie, status, description[0] != '\0' ? ": " : "", description,
                   gone ? "; it has gone away and is disconnected" : "");
      if (gone) disconnect(c.cookie);
    }
    freeExcepInfo(&excep);
  }
  for (const Connection& c : called) c.sink->Release();
  return took;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Container::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  if (m_events->m_closed) return CO_E_OBJNOTCONNECTED;
  IConnectionPoint* point = &m_events->m_point;
  point->AddRef();
  *ppEnum = newEnumerator<IEnumConnectionPoints>(std::vector<IConnectionPoint*>{point});
  return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Container::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  if (m_events->m_closed) return CO_E_OBJNOTCONNECTED;
  if (!IsEqualIID(riid, m_events->m_iid)) return CONNECT_E_NOCONNECTION;
  *ppCP = &m_events->m_point;
  (*ppCP)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Point::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = m_events->m_iid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Point::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  *ppCPC = &m_events->m_container;
  (*ppCPC)->AddRef();
  return S_OK;
}

// The sink is asked for the events' interface, else for IDispatch, which
// calls them just as well.
HRESULT STDMETHODCALLTYPE ServerEvents::Point::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie != nullptr) *pdwCookie = 0;
  if (pUnkSink == nullptr || pdwCookie == nullptr) return E_POINTER;
  if (m_events->m_closed) return CO_E_OBJNOTCONNECTED;
  IDispatch* sink = nullptr;
  if (FAILED(pUnkSink->QueryInterface(m_events->m_iid, reinterpret_cast<void**>(&sink))) || sink == nullptr) {
    sink = nullptr;
    if (FAILED(pUnkSink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink))) || sink == nullptr)
      return CONNECT_E_CANNOTCONNECT;
  }
  // The sink's QueryInterface may have run code that destroyed the server.
  if (m_events->m_closed) {
    sink->Release();
    return CO_E_OBJNOTCONNECTED;
  }
  DWORD cookie = m_events->m_nextCookie++;
  if (m_events->m_nextCookie == 0) m_events->m_nextCookie = 1;
  m_events->m_connections.push_back({cookie, sink});
  *pdwCookie = cookie;
  traceLine("Connection %lu advised\n", (unsigned long)cookie);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Point::Unadvise(DWORD dwCookie) {
  if (!m_events->disconnect(dwCookie)) return CONNECT_E_NOCONNECTION;
  traceLine("Connection %lu unadvised\n", (unsigned long)dwCookie);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ServerEvents::Point::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  if (m_events->m_closed) return CO_E_OBJNOTCONNECTED;
  std::vector<CONNECTDATA> items;
  for (const Connection& c : m_events->m_connections) {
    c.sink->AddRef();
    items.push_back({c.sink, c.cookie});
  }
  *ppEnum = newEnumerator<IEnumConnections>(std::move(items));
  return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
}
