// SAFEARRAYs whose elements all become single values of one basic R type
// and class (blanks, nulls and #N/A in an array of VARIANTs counting as NA
// of it), converted in one pass into the R vector, with no R value per
// element.
#ifndef QUILL_VECTORSFROMARRAYS_H
#define QUILL_VECTORSFROMARRAYS_H

#include "convert/converters.h"

// The vector the n elements of arr (of elementType, read in the order they
// are stored: dimension 1 fastest) make, or null when they do not all make
// single values of one basic R type and class (then the element-by-element
// conversion decides). Elements that are all missing make logical NAs.
// Dates, currency, decimals and status codes make typed numbers. The array
// is only read.
SEXP vectorFromArray(SAFEARRAY* arr, VARTYPE elementType, R_xlen_t n);

// A list of single values of one basic R type, and one class or none, as
// one vector of that type and class; null when the elements differ in
// class or carry other attributes.
SEXP flattenScalars(SEXP list);

#endif
