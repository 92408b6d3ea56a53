// The macro with which each module lists the .Call entry points it defines,
// in a table ending with a null row; init.cpp registers every table. The one
// header at the top of src/ that any layer may include: it needs only R.
#ifndef QUILL_REGISTRATION_H
#define QUILL_REGISTRATION_H

// First: R's headers must follow the platform's, whose TRUE and FALSE they
// redefine.
#include "platform/platform.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#define QUILL_CALL(name, n) {#name, (DL_FUNC)&name, n}

#endif
