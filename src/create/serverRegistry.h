// What the library publishes so that clients can create and find R servers
// by name, and what its own client needs to create them.
#ifndef QUILL_SERVERREGISTRY_H
#define QUILL_SERVERREGISTRY_H

#include "base/RUtils.h"
#include "base/oleTextType.h"

// The tag of the external pointers that carry another package's class
// objects (see publicApi.cpp).
SEXP foreignClassObjectTag();

// The UTF-16 form of an ASCII ProgID or braced CLSID text given from R;
// raises an R error for anything else (a backslash would reach other keys).
OleText classNameFromR(SEXP text, const char* what);

#endif
