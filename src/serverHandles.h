// R handles of server objects: external pointers tagged with the class name.
#ifndef QUILL_SERVERHANDLES_H
#define QUILL_SERVERHANDLES_H

#include "RCOMObject.h"

// A new handle for server, tagged className; the server clears it at its
// final release. The handle holds no COM reference.
SEXP makeServerHandle(RCOMObject* server, const char* className);

// The server behind a handle (or an object with the handle in its "ref"
// slot) of class className; raises an R error otherwise.
RCOMObject* serverFromHandle(SEXP ref, const char* className);

// Whether ref is a server handle, live or cleared by its server's final
// release.
bool isServerHandle(SEXP ref);

// The server behind a handle of any server class, or null when ref is not one.
RCOMObject* anyServerFromHandle(SEXP ref);

#endif
