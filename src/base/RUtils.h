// R value helpers: the small steps over R's C interface that the rest of the
// library uses.
#ifndef QUILL_RUTILS_H
#define QUILL_RUTILS_H

#include <initializer_list>
#include <utility>

#include "platform/platform.h"  // for the platform types every layer above uses

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

// ---- R value helpers -------------------------------------------------------

SEXP scalarLogical(Rboolean v);
SEXP scalarReal(double v);
SEXP scalarInteger(int v);
// A character vector of length 1 holding v, or "" when v is null.
SEXP scalarString(const char* v);

// True when R's is(obj, name) is true. Values that are not objects, and
// objects whose class attribute names `name`, are answered without asking R.
Rboolean ISSInstanceOf(SEXP obj, const char* name);
Rboolean ISCOMIDispatch(SEXP obj);

// A list of these values, each under its name. The values must be protected
// (or reachable) until the call returns: the list is allocated first.
SEXP namedList(std::initializer_list<std::pair<const char*, SEXP>> fields);
// The package's namespace, where the library finds the package's own R
// functions, so that they work with the package loaded but not attached.
SEXP packageNamespace();
const char* getRString(SEXP str, int which);

#endif
