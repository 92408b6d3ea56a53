#include "server/serverHandles.h"

#include <cstring>

#include "server/comObjectDispatch.h"  // for memberTableOf

namespace {

// Every handle's address is the IDispatch of the RCOMObject it was made for.
RCOMObject* asServer(IDispatch* dispatch) { return static_cast<RCOMObject*>(dispatch); }

// Asked of any interface: only the package's own servers are ever destroyed.
bool serverIsDestroyed(IDispatch* dispatch) {
  RCOMObject* server = RCOMObject::ofInterface(dispatch);
  return server != nullptr && server->isDestroyed();
}

// A definition-list server's lookup is R code, free to answer differently
// each time; a member table's names and the positional kinds' hold.
bool serverMembersMayChange(IDispatch* dispatch) {
  RCOMObject* server = RCOMObject::ofInterface(dispatch);
  return server != nullptr && strcmp(server->getClassName(), "RCOMSObject") == 0 &&
         memberTableOf(server->R_getObject()) == nullptr;
}

}  // namespace

SEXP makeServerHandle(RCOMObject* server, const char* className) {
  return makeHandle(static_cast<IDispatch*>(server), className);
}

RCOMObject* serverFromHandle(SEXP ref, const char* className) {
  return asServer(handleServerOfClass(ref, className));
}

RCOMObject* anyServerFromHandle(SEXP ref) { return asServer(handleServer(ref)); }

void installServerHandleHooks() {
  setDestroyedServerTest(serverIsDestroyed);
  setChangingMembersTest(serverMembersMayChange);
}
