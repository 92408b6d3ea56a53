// Helpers shared by the R-level client's entry points.
#ifndef QUILL_CLIENT_H
#define QUILL_CLIENT_H

#include "RUtils.h"

// The interface behind a server handle or a reference object; raises an R
// error for anything else.
IUnknown* interfaceOf(SEXP obj);

// An interface identifier from its braced text form; raises an R error when
// the text is not one.
GUID guidFromR(SEXP text);

#endif
