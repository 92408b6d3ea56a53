// The server objects: COM identity, reference counting and the R value that
// defines each object's behaviour.
#ifndef QUILL_RCOMOBJECT_H
#define QUILL_RCOMOBJECT_H

#include <string>

#include "base/preserved.h"  // for PreservedValue
#include "convert/converters.h"
#include "server/connectionPoints.h"
#include "server/serverProcess.h"
#include "server/serverTypeInfo.h"

// Slots 0 to 6 are IUnknown/IDispatch as clients call them; 7 to 12 are the
// library's own. The virtual destructor is declared last so that its entries
// come after every slot anyone calls; it lets the final Release free an
// object of any server class through the base.
//
// Lifetime: the final Release runs destroy() with the count moved far out of
// reach, so that calls made from destroy() cannot reach zero again. A
// reference that destroy() (or anyone) keeps past that point keeps the memory
// valid: the object is then destroyed but allocated, answers every call with
// CO_E_OBJNOTCONNECTED, and is freed when the last of those references goes.
//
// Clients in other processes connect through the platform's stubs, which
// tell the object's IExternalConnection: while any holds it, the server
// process serves on.

// The identifier of the first member of the kinds that address their
// functions by position: not DISPID_VALUE (0), so that none of them is a
// default member by accident.
const DISPID firstPositionalID = 1;

class RCOMObject : public IDispatch {
  // Records a server's memory while it is allocated, for ofInterface.
  static void noteLiveServer(RCOMObject* server, bool live);

 public:
  RCOMObject()
      : m_cRef(1), m_destroyed(false), m_typeInfo(this), m_events(this), m_connections(this) {
    noteLiveServer(this, true);
  }
  explicit RCOMObject(SEXP def)
      : obj(def), m_cRef(1), m_destroyed(false), m_typeInfo(this), m_events(this), m_connections(this) {
    noteLiveServer(this, true);
  }

  STDMETHOD(QueryInterface)(REFIID iid, void** ppv);
  STDMETHOD_(ULONG, AddRef)();
  STDMETHOD_(ULONG, Release)();
  STDMETHOD(GetTypeInfoCount)(UINT* n);
  STDMETHOD(GetTypeInfo)(UINT i, LCID locale, ITypeInfo** typeInfo);
  // Both check what the client passes before reading any of it, and hold a
  // count on the object while they run, so that code which releases the
  // object from inside a call finishes on a live object. The kinds' own
  // answers (memberIDs, invokeMember) see only well-formed arguments.
  STDMETHOD(GetIDsOfNames)(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale, DISPID* id);
  STDMETHOD(Invoke)(DISPID id, REFIID refId, LCID locale, WORD method, DISPPARAMS* parms,
                    VARIANT* var, EXCEPINFO* excep, UINT* argNumErr);
  virtual const char* getClassName() { return "RCOMObject"; }
  // The EXCEPINFO source of the object's errors: the name R code gave it,
  // else its class name.
  const char* sourceName() { return m_sourceName.empty() ? getClassName() : m_sourceName.c_str(); }
  void setSourceName(const char* name) { m_sourceName = name; }
  // The object as log lines name it: its kind, then the name R code gave it.
  std::string logLabel();
  // The names of a server of functions addressed by position: its held
  // list's names, or its held vector of function names; else R NULL.
  SEXP positionalMemberNames();
  // The count as it stands, for R code that describes the object.
  LONG referenceCount() const { return m_cRef; }
  // What the object says of its type (GetTypeInfo, IProvideClassInfo).
  ServerTypeInfo& typeInfo() { return m_typeInfo; }
  // Its events' connection point and the sinks connected to it.
  ServerEvents& events() { return m_events; }

 protected:
  // The argument a call of the kind's functions passes before the client's
  // ones, or null for none.
  virtual SEXP leadingArgument() { return nullptr; }
  virtual void destroy() {}
  // What each server kind answers for GetIDsOfNames and Invoke.
  virtual HRESULT memberIDs(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale,
                            DISPID* id) = 0;
  virtual HRESULT invokeMember(DISPID id, REFIID refId, LCID locale, WORD method,
                               DISPPARAMS* parms, VARIANT* var, EXCEPINFO* excep,
                               UINT* argNumErr) = 0;

 public:
  virtual ~RCOMObject() { noteLiveServer(this, false); }

  // The server whose interface this is, or null for any other object (a
  // foreign one, or a server already freed).
  static RCOMObject* ofInterface(IUnknown* unknown);

 public:
  SEXP R_getObject() { return obj; }
  // Holds def instead of the current value and returns the value it replaced.
  SEXP R_setObject(SEXP def);
  // True once the final release has run destroy(): the object only waits
  // for the references still kept on it.
  bool isDestroyed() const { return m_destroyed; }

 protected:
  void setObject(SEXP def) { obj.reset(def); }

  // The identifier of the client's name among names (a character vector):
  // its position from firstPositionalID, matched exactly, else regardless
  // of letter case when one name alone fits; S_FALSE when none is found.
  // Raises no R error.
  HRESULT findMember(SEXP names, LPOLESTR* name, DISPID* id);
  HRESULT lookupRName(SEXP names, const char* str, DISPID* id);
  // Calls func with the client's arguments and answers what Invoke answers.
  HRESULT callRFunc(SEXP func, DISPID id, REFIID refId, LCID locale, WORD method, DISPPARAMS* parms,
                    VARIANT* var, EXCEPINFO* excep, UINT* argNumErr);

  PreservedValue obj;

 private:
  void finalRelease();

  LONG m_cRef;
  bool m_destroyed;
  std::string m_sourceName;
  ServerTypeInfo m_typeInfo;
  ServerEvents m_events;
  ExternalConnections m_connections;
};

// The failure lines of a lookup that left names unknown (id DISPID_UNKNOWN):
// the member's, or those of its named arguments. Raises no R error.
void logUnknownNames(LPOLESTR* name, UINT cNames, const DISPID* id);

// The definition-list server: R functions decide names and calls.
class RCOMSObject : public RCOMObject {
 public:
  explicit RCOMSObject(SEXP def) : RCOMObject(def) {}
  const char* getClassName() { return "RCOMSObject"; }

 protected:
  HRESULT memberIDs(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale, DISPID* id);
  HRESULT invokeMember(DISPID id, REFIID refId, LCID locale, WORD method, DISPPARAMS* parms,
                       VARIANT* var, EXCEPINFO* excep, UINT* argNumErr);
  void destroy();
};

// Serves the named functions of the list its generator returned.
class RCOMEnvironmentObject : public RCOMObject {
 public:
  // Runs the definition's generator once. When it cannot be run, or does not
  // give a list of functions, *failure says why and the object holds nothing.
  RCOMEnvironmentObject(SEXP def, std::string* failure);
  const char* getClassName() { return "RCOMEnvironmentObject"; }

 protected:
  HRESULT memberIDs(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale, DISPID* id);
  HRESULT invokeMember(DISPID id, REFIID refId, LCID locale, WORD method, DISPPARAMS* parms,
                       VARIANT* var, EXCEPINFO* excep, UINT* argNumErr);
};

// Calls R functions by name, looked up at every call.
class RCOMFunctionsObject : public RCOMObject {
 public:
  explicit RCOMFunctionsObject(SEXP def) : RCOMObject(def) {}
  const char* getClassName() { return "RCOMFunctionsObject"; }

 protected:
  HRESULT memberIDs(REFIID refId, LPOLESTR* name, UINT cNames, LCID locale, DISPID* id);
  HRESULT invokeMember(DISPID id, REFIID refId, LCID locale, WORD method, DISPPARAMS* parms,
                       VARIANT* var, EXCEPINFO* excep, UINT* argNumErr);
};

// A function-list server that passes one R value of its own as the first
// argument of every call: obj.area() calls area(object).
class RCOMS4Object : public RCOMFunctionsObject {
 public:
  RCOMS4Object(SEXP genericNames, SEXP firstArg);
  const char* getClassName() { return "RCOMS4Object"; }

 protected:
  SEXP leadingArgument() { return m_firstArg; }
  void destroy();

 private:
  PreservedValue m_firstArg;
};

#endif
