// A server's events as COM clients reach them: the connection point
// container the server answers for, the one connection point of its events'
// dispatch interface, the enumerators of both, and the firing of an event
// to every connected sink. The connections hold the sinks only: nothing
// here holds a count on the server beyond a call or an enumerator a client
// asked for.
#ifndef QUILL_CONNECTIONPOINTS_H
#define QUILL_CONNECTIONPOINTS_H

#include <vector>

#include "platform/com_object.h"

class ServerEvents {
 public:
  // owner answers the container's and the point's counts: they are parts of it.
  explicit ServerEvents(IUnknown* owner) : m_owner(owner), m_container(this), m_point(this) {}
  ~ServerEvents() { close(); }
  ServerEvents(const ServerEvents&) = delete;
  ServerEvents& operator=(const ServerEvents&) = delete;

  // From now on the server fires the events of the dispatch interface iid.
  void declare(REFIID iid) { m_iid = iid; }
  bool declared() const { return !IsEqualIID(m_iid, GUID_NULL); }
  // The container's interface for iid (no count added), or null.
  IUnknown* interfaceFor(REFIID iid);

  // Calls Invoke(id, DISPATCH_METHOD, params) of every connected sink, in
  // the order they connected, and answers how many took the event. A sink
  // that fails is logged (under eventName) and skipped, one that has gone
  // away is also disconnected; a sink disconnected while the event is
  // delivered is not called. The caller holds a count on the server.
  int fire(DISPID id, DISPPARAMS* params, const char* eventName);
  size_t connectionCount() const { return m_connections.size(); }
  // The server was destroyed: every sink is let go, and none connects again.
  void close();

 private:
  struct Connection {
    DWORD cookie;
    IDispatch* sink;  // one count, the connection's
  };

  // One more face of the server.
  class Container final : public ComPart<IConnectionPointContainer> {
   public:
    explicit Container(ServerEvents* events) : ComPart(events->m_owner, PartIdentity::owners), m_events(events) {}
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

   private:
    ServerEvents* m_events;
  };

  // An object of its own to clients (its QueryInterface answers only
  // itself), whose counts are the server's.
  class Point final : public ComPart<IConnectionPoint> {
   public:
    explicit Point(ServerEvents* events) : ComPart(events->m_owner, PartIdentity::own), m_events(events) {}
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* pIID) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD dwCookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** ppEnum) override;

   private:
    ServerEvents* m_events;
  };

  bool connected(DWORD cookie) const;
  // Takes the connection out and gives its count back; false when there is none.
  bool disconnect(DWORD cookie);

  IUnknown* m_owner;
  Container m_container;
  Point m_point;
  IID m_iid = GUID_NULL;
  std::vector<Connection> m_connections;
  DWORD m_nextCookie = 1;
  bool m_closed = false;
};

#endif
