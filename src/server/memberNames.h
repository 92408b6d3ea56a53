// Member names as clients send them (wide) and as R compares them (narrow).
#ifndef QUILL_MEMBERNAMES_H
#define QUILL_MEMBERNAMES_H

#include "base/RUtils.h"

// Room for a member name's narrow form with its terminator.
const int memberNameBufferSize = 1000;

// Narrows name into buf; false when it does not fit (the name is then
// treated as not found).
bool narrowMemberName(const OLECHAR* name, char (&buf)[memberNameBufferSize]);

bool isAscii(const char* text);

// The position of key among names (a character vector; NA matches
// nothing), or -1, comparing the names narrowed. ASCII is the same bytes in
// every encoding and R hands it out untranslated, and a name beyond ASCII
// never narrows to ASCII: so for an ASCII key no R code runs and no R error
// can come; for another key R narrows the names, which may fail.
R_xlen_t findNarrowName(SEXP names, const char* key);
// As findNarrowName, and when no name is the key exactly, the position of
// the one name that is the key but for the letter case of ASCII letters;
// -1 when none is, or several are.
R_xlen_t findNameAnyCase(SEXP names, const char* key);

// The names as a character vector; a name that does not fit is NA.
SEXP asRStringVector(LPOLESTR* name, unsigned cNames);

#endif
