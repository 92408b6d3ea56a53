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
// Ends one; when an R error unwinds the outermost, what it held back goes to
// the log.
void endArrayConversion(int levels, bool unwinding);
// Says what the outermost array conversion held back, once it has ended.
void reportHeldBackType();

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

// An array's conversion to R: nestedConversion of body(), which gives the
// R value; while the outermost array runs, notices about elements without
// an R form are held back and given once when it has ended, the value
// protected, since the notice runs R code.
template <class Body>
SEXP arrayConversion(int levels, Body&& body) {
  beginArrayConversion(levels);
  SEXP result = R_NilValue;
  guardUnwind([&] { result = body(); }, [=] { endArrayConversion(levels, true); });
  endArrayConversion(levels, false);
  PROTECT(result);
  reportHeldBackType();
  UNPROTECT(1);
  return result;
}

// The notice (see base/notices.h) about a VARIANT type without an R form,
// `format` (a literal taking the type as %d) filled with vt: given at once,
// or, inside an array, once for the whole array (the first such one).
void reportUnhandledType(const char* format, int vt);

#endif
