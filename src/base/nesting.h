// Conversions that nest (lists in lists, arrays in arrays, the dimensions of
// one array) go one level deeper through here, so that a value nested too
// deeply ends in an R error instead of a stack overflow.
#ifndef QUILL_NESTING_H
#define QUILL_NESTING_H

#include "base/trap.h"

// The deepest nesting a conversion follows.
constexpr int maxNestingDepth = 1000;

// Raises the R error "nested too deeply" when `levels` more levels would
// pass the limit, and R's own when the C stack runs short; otherwise counts
// them in.
void enterNesting(int levels);
void leaveNesting(int levels);

void beginArrayConversion(int levels);
void endArrayConversion(int levels);

// Runs body between enter(levels) and leave(levels), leaving also when an R
// error ends the body.
template <class Body>
void runBetween(void (*enter)(int), void (*leave)(int), int levels, Body& body) {
  enter(levels);
  guardUnwind(body, [=] { leave(levels); });
  leave(levels);
}

// Runs body `levels` levels deeper.
template <class Body>
void nestedConversion(int levels, Body&& body) {
  runBetween(enterNesting, leaveNesting, levels, body);
}

// An array's conversion to R: nestedConversion, and while the outermost
// array runs, lines about elements without an R form are held back and
// written once when it ends.
template <class Body>
void arrayConversion(int levels, Body&& body) {
  runBetween(beginArrayConversion, endArrayConversion, levels, body);
}

// A standard-error line about a VARIANT type without an R form, `format`
// (a literal taking the type as %d) filled with vt: written at once, or,
// inside an array, once for the whole array (the first such line).
void reportUnhandledType(const char* format, int vt);

#endif
