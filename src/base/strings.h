// Text between the platform's wide strings and the narrow strings of R and of
// the library's messages, in the process's ANSI code page.
#ifndef QUILL_STRINGS_H
#define QUILL_STRINGS_H

#include "base/RUtils.h"  // for SEXP and the platform's string types

// A narrow copy of str in the ANSI code page, in R's transient memory, or
// null for a null str or a failed conversion. The result is marked as UTF-8
// when made into an R string with mkCharNarrow.
char* FromBstr(const OLECHAR* str);
// A new BSTR from narrow text; raises an R error when a non-empty string gives
// no character. A null str gives a null BSTR.
BSTR AsBstr(const char* str);
// As AsBstr, but answers null instead of raising an R error: for the COM
// boundary, where no R error may be raised.
BSTR narrowToBstr(const char* str);
// The narrow text of an R string in the ANSI code page.
const char* narrowFromR(SEXP charsxp);
// An R string (CHARSXP) from text FromBstr made, marked with its encoding.
SEXP mkCharNarrow(const char* text);

#endif
