// Text between R's strings and the UTF-16 of type descriptions, in UTF-8
// whatever the ANSI code page: names and documentation keep every
// character.
#ifndef QUILL_OLETEXT_H
#define QUILL_OLETEXT_H

#include "base/RUtils.h"
#include "base/typeDescription.h"

// UTF-16 of an R string (CHARSXP).
OleText oleTextFromR(SEXP charsxp);

// An R string (CHARSXP), marked UTF-8, of UTF-16 text.
SEXP charFromOle(const OleText& text);

#endif
