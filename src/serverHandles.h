// R handles of server objects: external pointers tagged with the class name.
#ifndef QUILL_SERVERHANDLES_H
#define QUILL_SERVERHANDLES_H

#include "RCOMObject.h"

// A new handle for server, tagged className. The handle takes over the
// server's initial count and gives it back when R collects it (or at R's
// exit), unless comRelease() gave it back earlier.
SEXP makeServerHandle(RCOMObject* server, const char* className);

// True for an external pointer tagged with a server class name, whatever
// its address.
bool isServerHandle(SEXP ref);

// The server behind a handle (or an object with the handle in its "ref"
// slot) of class className; raises an R error otherwise, and for a server
// that was destroyed.
RCOMObject* serverFromHandle(SEXP ref, const char* className);

// The server behind a handle of any server class, or null when ref is not
// one; raises an R error for a handle that no longer reaches its server.
RCOMObject* anyServerFromHandle(SEXP ref);

#endif
