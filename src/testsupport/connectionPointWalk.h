// Test support for events, shared with the other walks.
#ifndef QUILL_CONNECTIONPOINTWALK_H
#define QUILL_CONNECTIONPOINTWALK_H

#include "base/RUtils.h"

// The connection point of obj's default source interface, with a count
// for the caller, or why there is none.
HRESULT eventsPointOf(SEXP obj, IConnectionPoint** point);

#endif
