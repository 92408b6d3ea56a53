// What R code shows of a server object: its kind, its name and its count.
#include "base/RUtils.h"
#include "registration.h"
#include "server/RCOMObject.h"
#include "server/serverHandles.h"

namespace {

// The names a server of functions addressed by position answers: its held
// list's names, or its held vector of function names. A definition-list
// server's names are its lookup function's business, so R records them.
SEXP positionalMemberNames(RCOMObject* server) {
  SEXP held = server->R_getObject();
  if (TYPEOF(held) == STRSXP) return held;
  if (TYPEOF(held) == VECSXP) return Rf_getAttrib(held, R_NamesSymbol);
  return R_NilValue;
}

}  // namespace

// list(kind, name, count, released, members) for a server handle, NULL for
// anything else; a handle whose server has gone keeps its kind (the tag) and
// gives NA or NULL for the rest.
extern "C" SEXP R_serverInfo(SEXP handle) {
  if (!isServerHandle(handle)) return R_NilValue;
  SEXP kind, name, count, members = R_NilValue;
  RCOMObject* server = static_cast<RCOMObject*>(R_ExternalPtrAddr(handle));
  if (server == nullptr) {
    kind = PROTECT(Rf_ScalarString(PRINTNAME(R_ExternalPtrTag(handle))));
    name = PROTECT(Rf_ScalarString(NA_STRING));
    count = PROTECT(Rf_ScalarInteger(NA_INTEGER));
  } else {
    kind = PROTECT(Rf_mkString(server->getClassName()));
    name = PROTECT(Rf_mkString(server->sourceName()));
    count = PROTECT(Rf_ScalarInteger((int)server->referenceCount()));
    if (dynamic_cast<RCOMSObject*>(server) == nullptr) members = positionalMemberNames(server);
  }
  PROTECT(members);
  SEXP released = PROTECT(Rf_ScalarLogical(server == nullptr));
  SEXP info = R_namedList({{"kind", kind}, {"name", name}, {"count", count}, {"released", released},
                           {"members", members}});
  UNPROTECT(5);
  return info;
}

extern const R_CallMethodDef serverInfoCallMethods[] = {
    QUILL_CALL(R_serverInfo, 1),
    {nullptr, nullptr, 0},
};
