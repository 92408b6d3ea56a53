// What R code shows of a server object: its kind, its name and its count.
#include "base/RUtils.h"
#include "refs/referenceObjects.h"  // for referencePointer
#include "registration.h"
#include "server/RCOMObject.h"
#include "server/comObjectDispatch.h"  // for memberTableOf
#include "server/serverHandles.h"

namespace {

// list(kind, name, count, released, members, comObject, destroyed) of server, or of a
// handle whose server has gone (server null), which keeps its kind (the
// tag) and gives NA or NULL for the rest.
SEXP serverInfoList(RCOMObject* server, SEXP handle) {
  SEXP kind, name, count, members = R_NilValue;
  bool comObject = false;
  if (server == nullptr) {
    kind = PROTECT(Rf_ScalarString(PRINTNAME(R_ExternalPtrTag(handle))));
    name = PROTECT(Rf_ScalarString(NA_STRING));
    count = PROTECT(Rf_ScalarInteger(NA_INTEGER));
  } else {
    kind = PROTECT(Rf_mkString(server->getClassName()));
    name = PROTECT(Rf_mkString(server->sourceName()));
    count = PROTECT(Rf_ScalarInteger((int)server->referenceCount()));
    // A definition-list server's names are its lookup function's business,
    // so R records them.
    if (dynamic_cast<RCOMSObject*>(server) == nullptr)
      members = server->positionalMemberNames();
    else
      comObject = memberTableOf(server->R_getObject()) != nullptr;
  }
  PROTECT(members);
  SEXP released = PROTECT(Rf_ScalarLogical(server == nullptr));
  SEXP isComObject = PROTECT(Rf_ScalarLogical(comObject));
  SEXP destroyed = PROTECT(Rf_ScalarLogical(server != nullptr && server->isDestroyed()));
  SEXP info = namedList({{"kind", kind}, {"name", name}, {"count", count}, {"released", released},
                           {"members", members}, {"comObject", isComObject},
                           {"destroyed", destroyed}});
  UNPROTECT(7);
  return info;
}

// The server behind a handle, or behind a reference object that reaches
// one of the package's servers; null for anything else.
RCOMObject* serverOf(SEXP obj) {
  if (isServerHandle(obj)) return static_cast<RCOMObject*>(R_ExternalPtrAddr(obj));
  if (!IS_S4_OBJECT(obj) || !ISSInstanceOf(obj, "COMUnknown")) return nullptr;
  SEXP ptr = referencePointer(obj);
  if (TYPEOF(ptr) != EXTPTRSXP) return nullptr;
  return RCOMObject::ofInterface(static_cast<IUnknown*>(R_ExternalPtrAddr(ptr)));
}

}  // namespace

// serverInfoList() for a server handle, NULL for anything else.
extern "C" SEXP R_serverInfo(SEXP handle) {
  if (!isServerHandle(handle)) return R_NilValue;
  return serverInfoList(static_cast<RCOMObject*>(R_ExternalPtrAddr(handle)), handle);
}

// The same for a handle or for a reference to one of the package's servers.
extern "C" SEXP R_serverInfoOf(SEXP obj) {
  if (isServerHandle(obj)) return R_serverInfo(obj);
  RCOMObject* server = serverOf(obj);
  return server == nullptr ? R_NilValue : serverInfoList(server, R_NilValue);
}

// The R value that defines the server behind obj (see serverOf), or NULL.
extern "C" SEXP R_serverHeldValue(SEXP obj) {
  RCOMObject* server = serverOf(obj);
  return server == nullptr ? R_NilValue : server->R_getObject();
}

extern const R_CallMethodDef serverInfoCallMethods[] = {
    QUILL_CALL(R_serverInfo, 1),
    QUILL_CALL(R_serverInfoOf, 1),
    QUILL_CALL(R_serverHeldValue, 1),
    {nullptr, nullptr, 0},
};
