// Server handles as the server layer sees them: the RCOMObject behind each.
#ifndef QUILL_SERVERHANDLES_H
#define QUILL_SERVERHANDLES_H

#include "refs/handles.h"      // for the untyped handles
#include "server/RCOMObject.h" // for RCOMObject

// A new handle for server, tagged className (see makeHandle).
SEXP makeServerHandle(RCOMObject* server, const char* className);

// The server behind a handle of class className; raises an R error
// otherwise, and for a server that was destroyed.
RCOMObject* serverFromHandle(SEXP ref, const char* className);

// The server behind a handle of any server class, or null when ref is not one.
RCOMObject* anyServerFromHandle(SEXP ref);

// Lets the handle layer tell destroyed servers: called once at load.
void installServerHandleHooks();

#endif
