// Finding the R definition of a COM class from its class identifier.
#ifndef QUILL_CLASSLOOKUP_H
#define QUILL_CLASSLOOKUP_H

#include "base/preserved.h"  // for PreservedValue

// Keeps in *def the definition the package's GetCOMClassDef gives for
// clsid and returns 0; returns 1, with *def untouched, when there is none.
// Raises no R error.
HRESULT lookupRClassId(const CLSID& clsid, PreservedValue* def);

// The lookup from R: the status and the definition (NULL when none).
extern "C" SEXP R_lookupRClassId(SEXP clsidText);

#endif
