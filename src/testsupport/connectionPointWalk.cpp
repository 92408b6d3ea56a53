// Test support for events: a walk through a server's connection point
// container, connection point, their enumerators and IProvideClassInfo2,
// through the virtual tables, with sinks of the walk's own that count their
// references; and Advise/Unadvise of any object as a sink, which R tests use
// to connect R servers as sinks without holding the connection point.
#include "testsupport/connectionPointWalk.h"

#include <vector>

#include "base/heldInterface.h"
#include "base/trap.h"
#include "base/COMError.h"  // for hresultFromR
#include "client/client.h"
#include "platform/com_object.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"
#include "testsupport/walkReport.h"

namespace {

// A sink that answers Invoke with a fixed status and counts its references.
// It answers IDispatch and the events' interface, only one of them, or
// neither (then no connection point can take it).
class CountedSink final : public IDispatch {
 public:
  enum Answers { dispatchOnly, eventsOnly, nothing };
  CountedSink(Answers answers, REFIID events) : m_answers(answers), m_events(events) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    bool yes = IsEqualIID(iid, IID_IUnknown) ||
               (m_answers == dispatchOnly && IsEqualIID(iid, IID_IDispatch)) ||
               (m_answers == eventsOnly && IsEqualIID(iid, m_events));
    *ppv = yes ? static_cast<IDispatch*>(this) : nullptr;
    if (yes) AddRef();
    return yes ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)++count; }
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)--count; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return S_OK;
  }

  // Lives on the walk's stack: the count starts at the walk's own one.
  LONG count = 1;

 private:
  Answers m_answers;
  IID m_events;
};

// A sink on the heap that answers every Invoke with a status R chose, as a
// sink that fails or has gone away does, and tells R its count and calls.
class StatusSink final : public ComObject<IDispatch> {
 public:
  explicit StatusSink(HRESULT answer) : m_answer(answer) {}

  // Answers only the tests, which find the object behind a reference.
  static const IID kSelf;
  IUnknown* answerAlso(REFIID iid) override { return IsEqualIID(iid, kSelf) ? this : nullptr; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ++calls;
    return m_answer;
  }

  LONG calls = 0;

 private:
  ~StatusSink() override = default;
  HRESULT m_answer;
};

const IID StatusSink::kSelf = {0x6E1F4C2A, 0x93B5, 0x4D07, {0xA8, 0x2C, 0x51, 0xE9, 0x0B, 0x7D, 0x36, 0xF4}};

// The object's count as it stands, read through an AddRef/Release pair.
ULONG countOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The class names the object's interface its default and the events'
// interface its default source, which the library describes too.
void walkEventsClass(IUnknown* server, REFIID events, WalkReport& r) {
  Held<IProvideClassInfo> provider;
  Held<ITypeInfo> cls;
  if (FAILED(server->QueryInterface(IID_IProvideClassInfo, provider.outVoid())) ||
      FAILED(provider->GetClassInfo(cls.out())))
    return;
  TYPEATTR* attr = nullptr;
  if (!r.gave("class.GetTypeAttr", cls->GetTypeAttr(&attr), attr)) return;
  r.number("class.cImplTypes", attr->cImplTypes);
  cls->ReleaseTypeAttr(attr);
  INT flags = -1;
  r.status("class.GetImplTypeFlags.1", cls->GetImplTypeFlags(1, &flags));
  r.number("class.implFlags.1", flags);
  r.status("class.GetImplTypeFlags.2", cls->GetImplTypeFlags(2, &flags));
  HREFTYPE href = 0;
  r.status("class.GetRefTypeOfImplType.1", cls->GetRefTypeOfImplType(1, &href));
  Held<ITypeInfo> source;
  r.status("class.GetRefTypeInfo.1", cls->GetRefTypeInfo(href, source.out()));
  if (source.get() == nullptr) return;
  if (!r.gave("source.GetTypeAttr", source->GetTypeAttr(&attr), attr)) return;
  r.number("source.typekind", attr->typekind);
  r.number("source.cFuncs", attr->cFuncs);
  r.number("source.isEvents", IsEqualGUID(attr->guid, events));
  source->ReleaseTypeAttr(attr);
  BSTR name = nullptr;
  r.status("source.GetDocumentation", source->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
  r.text("source.name", name);
  Held<ITypeLib> library;
  UINT index = 99;
  bool contained = r.gave("source.GetContainingTypeLib", source->GetContainingTypeLib(library.out(), &index), library);
  r.number("source.index", index);
  if (!contained) return;
  r.number("library.types", library->GetTypeInfoCount());
  Held<ITypeInfo> byGuid;
  r.status("library.GetTypeInfoOfGuid", library->GetTypeInfoOfGuid(events, byGuid.out()));
  r.number("library.GetTypeInfoOfGuid.same", byGuid.get() == source.get());
}

void walkEnumConnections(IConnectionPoint* point, DWORD first, DWORD second, CountedSink& sink, WalkReport& r) {
  Held<IEnumConnections> walker;
  bool enumerated = r.gave("EnumConnections", point->EnumConnections(walker.out()), walker);
  r.status("EnumConnections.null", point->EnumConnections(nullptr));
  if (!enumerated) return;
  r.number("sink.countWithSnapshot", sink.count);
  CONNECTDATA got[3] = {};
  ULONG fetched = 99;
  r.status("Next.two.nullFetched", walker->Next(2, got, nullptr));
  r.status("Next.nullArray", walker->Next(1, nullptr, &fetched));
  r.number("Next.nullArray.fetched", fetched);
  r.status("Next.one.nullFetched", walker->Next(1, got, nullptr));
  r.number("Next.one.first", got[0].dwCookie == first && got[0].pUnk == static_cast<IDispatch*>(&sink));
  r.number("sink.countHandedOut", sink.count);
  if (got[0].pUnk != nullptr) got[0].pUnk->Release();
  Held<IEnumConnections> clone;
  bool cloned = r.gave("Clone", walker->Clone(clone.out()), clone);
  r.status("Clone.null", walker->Clone(nullptr));
  if (!cloned) return;
  r.status("Next.pastEnd", walker->Next(3, got, &fetched));
  r.number("Next.pastEnd.fetched", fetched);
  r.number("Next.pastEnd.second", got[0].dwCookie == second);
  for (ULONG i = 0; i < fetched && i < 3; ++i) got[i].pUnk->Release();
  r.status("Next.atEnd", walker->Next(1, got, &fetched));
  r.number("Next.atEnd.fetched", fetched);
  r.status("Next.zero", walker->Next(0, got, &fetched));
  r.status("clone.Next", clone->Next(1, got, &fetched));
  r.number("clone.Next.second", fetched == 1 && got[0].dwCookie == second);
  if (fetched == 1) got[0].pUnk->Release();
  r.status("Reset", walker->Reset());
  r.status("Skip.two", walker->Skip(2));
  r.status("Skip.past", walker->Skip(1));
  walker->Reset();
  r.status("Skip.beyond", walker->Skip(5));
  r.status("Next.afterSkip", walker->Next(1, got, &fetched));
  r.number("Next.afterSkip.fetched", fetched);
  // The enumerator lists the connections as they stood when it was made.
  point->Unadvise(first);
  r.number("sink.countAfterUnadvise", sink.count);
  walker->Reset();
  r.status("Next.snapshot", walker->Next(3, got, &fetched));
  r.number("Next.snapshot.fetched", fetched);
  for (ULONG i = 0; i < fetched && i < 3; ++i) got[i].pUnk->Release();
  walker.reset();
  clone.reset();
  r.number("sink.countReleased", sink.count);
}

}  // namespace

// What a server with events answers through its connection point
// interfaces and IProvideClassInfo2, as a named list.
extern "C" SEXP R_testConnectionWalk(SEXP obj) {
  IUnknown* server = interfaceOf(obj);
  WalkReport r;
  Held<IProvideClassInfo2> provider;
  if (!r.gave("QueryInterface.IProvideClassInfo2", server->QueryInterface(IID_IProvideClassInfo2, provider.outVoid()),
              provider))
    return r.asR();
  GUID events = GUID_NULL, other = GUID_NULL;
  r.status("GetGUID", provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
  r.status("GetGUID.otherKind", provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 1, &other));
  r.status("GetGUID.null", provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr));
  walkEventsClass(server, events, r);

  Held<IConnectionPointContainer> container;
  if (!r.gave("QueryInterface.container", server->QueryInterface(IID_IConnectionPointContainer, container.outVoid()),
              container))
    return r.asR();
  Held<IUnknown> identity, containerIdentity;
  server->QueryInterface(IID_IUnknown, identity.outVoid());
  container->QueryInterface(IID_IUnknown, containerIdentity.outVoid());
  r.number("container.sameIdentity", identity.get() == containerIdentity.get());
  Held<IConnectionPoint> point;
  r.status("FindConnectionPoint.null", container->FindConnectionPoint(events, nullptr));
  IConnectionPoint* unknownPoint = reinterpret_cast<IConnectionPoint*>(&r);
  r.status("FindConnectionPoint.unknown", container->FindConnectionPoint(IID_IDispatch, &unknownPoint));
  r.number("FindConnectionPoint.unknown.cleared", unknownPoint == nullptr);
  if (!r.gave("FindConnectionPoint", container->FindConnectionPoint(events, point.out()), point)) return r.asR();
  IID asked = GUID_NULL;
  r.status("GetConnectionInterface", point->GetConnectionInterface(&asked));
  r.number("GetConnectionInterface.events", IsEqualIID(asked, events));
  r.status("GetConnectionInterface.null", point->GetConnectionInterface(nullptr));
  Held<IConnectionPointContainer> back;
  r.status("GetConnectionPointContainer", point->GetConnectionPointContainer(back.out()));
  r.number("GetConnectionPointContainer.same", back.get() == container.get());
  Held<IUnknown> pointAsDispatch, pointAsPoint;
  r.status("point.QueryInterface.IDispatch", point->QueryInterface(IID_IDispatch, pointAsDispatch.outVoid()));
  r.status("point.QueryInterface.IConnectionPoint",
           point->QueryInterface(IID_IConnectionPoint, pointAsPoint.outVoid()));
  r.number("point.QueryInterface.same", pointAsPoint.get() == point.get());

  Held<IEnumConnectionPoints> points;
  if (!r.gave("EnumConnectionPoints", container->EnumConnectionPoints(points.out()), points)) return r.asR();
  r.status("EnumConnectionPoints.null", container->EnumConnectionPoints(nullptr));
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 99;
  r.status("points.Next", points->Next(2, listed, &fetched));
  r.number("points.Next.fetched", fetched);
  r.number("points.Next.same", listed[0] == point.get());
  if (listed[0] != nullptr) listed[0]->Release();
  r.status("points.Reset", points->Reset());
  r.status("points.Skip", points->Skip(1));
  r.status("points.Skip.past", points->Skip(1));

  CountedSink plain(CountedSink::dispatchOnly, events), typed(CountedSink::eventsOnly, events),
      refusing(CountedSink::nothing, events);
  ULONG serverCount = countOf(server);
  DWORD cookie = 99;
  r.status("Advise.nullSink", point->Advise(nullptr, &cookie));
  r.status("Advise.nullCookie", point->Advise(&plain, nullptr));
  cookie = 99;
  r.status("Advise.refusing", point->Advise(&refusing, &cookie));
  r.number("Advise.refusing.cookie", cookie);
  r.number("refusing.count", refusing.count);
  DWORD first = 0, second = 0;
  r.status("Advise", point->Advise(&plain, &first));
  r.status("Advise.eventsOnly", point->Advise(&typed, &second));
  r.number("cookies.distinct", first != 0 && second != 0 && first != second);
  r.number("sink.countConnected", plain.count);
  r.number("server.countUnchanged", countOf(server) == serverCount);

  walkEnumConnections(point.get(), first, second, plain, r);
  r.status("Unadvise.again", point->Unadvise(first));
  r.status("Unadvise.unknown", point->Unadvise(0x7FFFFFFF));
  r.status("Unadvise.eventsOnly", point->Unadvise(second));
  r.number("typed.countReleased", typed.count);
  return r.asR();
}

// Advises sink (any server handle or reference) to obj's connection point
// for its default source interface, and lets go of the point: only the
// connection stands. The cookie, or the failing status as a negative number.
HRESULT eventsPointOf(SEXP obj, IConnectionPoint** point) {
  IUnknown* server = interfaceOf(obj);
  Held<IProvideClassInfo2> provider;
  Held<IConnectionPointContainer> container;
  GUID events = GUID_NULL;
  HRESULT hr = server->QueryInterface(IID_IProvideClassInfo2, provider.outVoid());
  if (SUCCEEDED(hr)) hr = provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
  if (SUCCEEDED(hr)) hr = server->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(events, point);
  return hr;
}

extern "C" SEXP R_testAdvise(SEXP obj, SEXP sink) {
  IUnknown* sinkObject = interfaceOf(sink);
  Held<IConnectionPoint> point;
  DWORD cookie = 0;
  HRESULT hr = eventsPointOf(obj, point.out());
  if (SUCCEEDED(hr)) hr = point->Advise(sinkObject, &cookie);
  return Rf_ScalarReal(SUCCEEDED(hr) ? (double)cookie : (double)hr);
}

namespace {

// obj's connections to its default source interface, in the order
// EnumConnections lists them, each sink with a count for the caller.
HRESULT connectionsOf(SEXP obj, std::vector<CONNECTDATA>* connections) {
  Held<IConnectionPoint> point;
  Held<IEnumConnections> walker;
  HRESULT hr = eventsPointOf(obj, point.out());
  if (SUCCEEDED(hr)) hr = point->EnumConnections(walker.out());
  CONNECTDATA got = {};
  while (SUCCEEDED(hr) && walker->Next(1, &got, nullptr) == S_OK) connections->push_back(got);
  return hr;
}

void releaseSinks(std::vector<CONNECTDATA>& connections) {
  for (CONNECTDATA& connection : connections) connection.pUnk->Release();
  std::vector<CONNECTDATA>().swap(connections);
}

}  // namespace

// The cookies of obj's connections, in the order EnumConnections lists them.
extern "C" SEXP R_testConnections(SEXP obj) {
  std::vector<CONNECTDATA> connections;
  HRESULT hr = connectionsOf(obj, &connections);
  std::vector<DWORD> cookies;
  for (const CONNECTDATA& connection : connections) cookies.push_back(connection.dwCookie);
  releaseSinks(connections);
  if (FAILED(hr)) return Rf_ScalarReal((double)hr);
  SEXP result = R_NilValue;
  guardUnwind([&] { result = Rf_allocVector(REALSXP, (R_xlen_t)cookies.size()); },
              [&] { std::vector<DWORD>().swap(cookies); });
  for (size_t i = 0; i < cookies.size(); ++i) REAL(result)[i] = cookies[i];
  return result;
}

// "COMIDispatch" references to the sinks of obj's connections, in order.
extern "C" SEXP R_testConnectedSinks(SEXP obj) {
  std::vector<CONNECTDATA> connections;
  HRESULT hr = connectionsOf(obj, &connections);
  std::vector<IDispatch*> sinks;
  for (CONNECTDATA& connection : connections) {
    IDispatch* sink = nullptr;
    if (SUCCEEDED(connection.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink))) && sink)
      sinks.push_back(sink);
  }
  releaseSinks(connections);
  SEXP result = R_NilValue;
  // Each reference takes over its sink's count as it is made.
  size_t made = 0;
  guardUnwind(
      [&] {
        if (FAILED(hr)) Rf_error("No connections to walk: status 0x%08X", (unsigned)hr);
        result = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)sinks.size()));
        for (; made < sinks.size(); ++made)
          SET_VECTOR_ELT(result, (R_xlen_t)made, R_createRCOMUnknownObject(sinks[made], "COMIDispatch"));
        UNPROTECT(1);
      },
      [&] {
        for (size_t i = made; i < sinks.size(); ++i) sinks[i]->Release();
      });
  return result;
}

// A "COMIDispatch" reference to a new sink whose Invoke answers status.
extern "C" SEXP R_testStatusSink(SEXP status) {
  return R_createRCOMUnknownObject(static_cast<IDispatch*>(new StatusSink(hresultFromR(status))), "COMIDispatch");
}

// list(count, calls) of a sink R_testStatusSink made, the reference's own
// count included.
extern "C" SEXP R_testStatusSinkState(SEXP sink) {
  StatusSink* self = nullptr;
  if (FAILED(interfaceOf(sink)->QueryInterface(StatusSink::kSelf, reinterpret_cast<void**>(&self))))
    Rf_error("Expected a sink of R_testStatusSink");
  LONG called = self->calls;
  // Gives back the count the query added: what remains is the sink's own.
  SEXP count = PROTECT(Rf_ScalarInteger((int)self->Release()));
  SEXP calls = PROTECT(Rf_ScalarInteger((int)called));
  SEXP state = namedList({{"count", count}, {"calls", calls}});
  UNPROTECT(2);
  return state;
}

extern const R_CallMethodDef connectionTestCallMethods[] = {
    QUILL_CALL(R_testStatusSink, 1),
    QUILL_CALL(R_testStatusSinkState, 1),
    QUILL_CALL(R_testConnectionWalk, 1),
    QUILL_CALL(R_testAdvise, 2),
    QUILL_CALL(R_testConnections, 1),
    QUILL_CALL(R_testConnectedSinks, 1),
    {nullptr, nullptr, 0},
};
