// Helpers shared by the R-level client's entry points.
#ifndef QUILL_CLIENT_H
#define QUILL_CLIENT_H

#include "base/RUtils.h"

// The external pointer that carries an R object's counts: a server handle
// itself, or a reference object's "ref"; raises an R error for anything else.
SEXP countingPointerOf(SEXP obj);

// The interface behind a server handle or a reference object; raises an R
// error for anything else.
IUnknown* interfaceOf(SEXP obj);

// An interface identifier from its braced text form; raises an R error when
// the text is not one.
GUID guidFromR(SEXP text);

#endif
