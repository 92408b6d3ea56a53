// R vectors for the results of big conversions, in memory that costs no
// page fault per 4 KiB where the platform has such memory.
#ifndef QUILL_LARGEVECTORS_H
#define QUILL_LARGEVECTORS_H

#include "base/RUtils.h"  // for SEXP, after the platform types

// A new vector of n elements of type, as Rf_allocVector makes it; a big
// logical, integer or double vector in such memory. Its contents are not set.
SEXP allocResultVector(SEXPTYPE type, R_xlen_t n);

#endif
