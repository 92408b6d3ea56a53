// One-dimensional SAFEARRAYs whose elements all become single values of one
// basic R type, converted in one pass into the R vector, with no R value per
// element.
#ifndef QUILL_VECTORSFROMARRAYS_H
#define QUILL_VECTORSFROMARRAYS_H

#include "convert/converters.h"

// The vector the n elements of a one-dimensional arr of elementType make, or
// null when they do not all make single values of one basic R type (then
// the element-by-element conversion decides). The array is only read.
SEXP vectorFromArray(SAFEARRAY* arr, VARTYPE elementType, R_xlen_t n);

// A list of single values of one basic R type as one vector, what unlist()
// gives it; null when an element has attributes, which unlist() would
// weigh (names).
SEXP flattenScalars(SEXP list);

#endif
