// The C interface other packages reach through R_GetCCallable, declared
// for them in inst/include/QuillServer.h.
#ifndef QUILL_PUBLICAPI_H
#define QUILL_PUBLICAPI_H

#include "base/RUtils.h"

// Registers the interface's entry points with R: once, at load.
void registerPublicApi();

#endif
