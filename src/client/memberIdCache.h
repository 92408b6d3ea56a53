// The identifiers of member names a client verb looked up, kept on the
// object's counting pointer so that a call by name asks GetIDsOfNames once
// for each name: an object's identifiers hold for its lifetime, except a
// definition-list server's, which are never kept, and every server's once
// one is given a new definition, which drops what was kept.
#ifndef QUILL_MEMBERIDCACHE_H
#define QUILL_MEMBERIDCACHE_H

#include "base/RUtils.h"  // for SEXP and the platform types

// The identifier kept for name (a CHARSXP) on ptr, or DISPID_UNKNOWN.
DISPID keptMemberId(SEXP ptr, SEXP name);

// Keeps id for name on ptr, when dispatch's identifiers are lasting ones.
void keepMemberId(SEXP ptr, IDispatch* dispatch, SEXP name, DISPID id);

#endif
