#ifndef QUILL_INVOKECALL_H
#define QUILL_INVOKECALL_H

#include "base/RUtils.h"  // for SEXP and the platform types

// The call invoke(id, flags, args, named) of a client's Invoke as R sees it:
// the call kind's four flags, the arguments as the client stored them
// (by-reference ones as references), the named arguments' identifiers.
SEXP invokeCall(SEXP invoke, DISPID id, WORD method, DISPPARAMS* parms);

#endif
