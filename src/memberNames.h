// Member names as clients send them (wide) and as R compares them (narrow).
#ifndef QUILL_MEMBERNAMES_H
#define QUILL_MEMBERNAMES_H

#include "RUtils.h"

// Room for a member name's narrow form with its terminator.
const int memberNameBufferSize = 1000;

// Narrows name into buf; false when it does not fit (the name is then
// treated as not found).
bool narrowMemberName(const OLECHAR* name, char (&buf)[memberNameBufferSize]);

// The names as a character vector; a name that does not fit is NA.
SEXP asRStringVector(LPOLESTR* name, unsigned cNames);

#endif
