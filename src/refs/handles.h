// R handles of server objects: external pointers tagged with the server's
// class name. This layer knows a server only as the IDispatch it is; whether
// one was destroyed it asks of the test the server layer installs at load.
#ifndef QUILL_HANDLES_H
#define QUILL_HANDLES_H

#include "base/RUtils.h"  // for SEXP and the platform types

// A new handle for server, tagged className. The handle takes over the
// server's initial count and gives it back when R collects it (or at R's
// exit), unless comRelease() gave it back earlier.
SEXP makeHandle(IDispatch* server, const char* className);

// True for an external pointer tagged with a server class name, whatever
// its address.
bool isServerHandle(SEXP ref);

// The server behind a handle (or an object with the handle in its "ref"
// slot) of class className; raises an R error otherwise, and for a server
// that was destroyed.
IDispatch* handleServerOfClass(SEXP ref, const char* className);

// The server behind a handle of any server class, or null when ref is not
// one; raises an R error for a handle that no longer reaches its server.
IDispatch* handleServer(SEXP ref);

// True once server's final release has run its destroy hook; false for an
// interface of anything but one of the package's servers.
bool isDestroyedServer(IDispatch* server);

// False for a server whose member names may answer other identifiers from
// one call to the next (its lookup is R code); true for any other
// interface, whose identifiers hold for its lifetime, as IDispatch's
// contract has it.
bool lastingMemberIds(IDispatch* dispatch);

// A number that changes whenever a server is given a new definition, which
// may change its members: member identifiers kept before it are stale.
unsigned memberGeneration();
void noteMembersChanged();

// Installed once at load by the layer that knows the servers.
void setDestroyedServerTest(bool (*isDestroyed)(IDispatch* server));
void setChangingMembersTest(bool (*membersMayChange)(IDispatch* server));

#endif
