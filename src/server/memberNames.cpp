/*
 * Turns the wide names a client sends into narrow text or R strings, and finds a name in an R
 * character vector. Both lookups run scanNames, which takes the comparison as a parameter and
 * looks past the first match only when its caller wants to know of a second. The lookup that
 * ignores case tries the exact one first, so an exact match wins over names that differ in case.
 */
#include "server/memberNames.h"

#include <cctype>
#include <cstring>

#include "base/strings.h"

bool narrowMemberName(const OLECHAR* name, char (&buf)[memberNameBufferSize]) {
  buf[0] = '\0';
  // The length -1 has the terminator converted too, so at most 999 bytes of text fit; a longer
  // name makes the call return 0.
  return name != nullptr &&
         WideCharToMultiByte(CP_ACP, 0, name, -1, buf, memberNameBufferSize, nullptr, nullptr) != 0;
}

bool isAscii(const char* text) {
  for (; *text != '\0'; ++text)
    if ((unsigned char)*text >= 0x80) return false;
  return true;
}

namespace {

// Byte for byte, but for the letter case of ASCII letters.
bool sameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x < 0x80) x = (unsigned char)std::tolower(x);
    if (y < 0x80) y = (unsigned char)std::tolower(y);
    if (x != y) return false;
  }
  // True only if both texts ended together: "ab" against "abc" stops at the terminator and 'c'.
  return *a == *b;
}

// The positions of names that same(text, key) accepts, narrowed as
// findNarrowName says: the first, and whether another follows.
template <class Same>
R_xlen_t scanNames(SEXP names, const char* key, Same same, bool* another) {
  if (another != nullptr) *another = false;
  if (TYPEOF(names) != STRSXP) return -1;
  bool asciiKey = isAscii(key);
  R_xlen_t found = -1;
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    SEXP element = STRING_ELT(names, i);
    if (element == NA_STRING) continue;
    const char* text = CHAR(element);
    if (!isAscii(text)) {
      if (asciiKey) continue;
      text = narrowFromR(element);
    }
    if (!same(text, key)) continue;
    // Reached only with a non-null another, since without one the scan returned at its first
    // match.
    if (found >= 0) {
      *another = true;
      return found;
    }
    found = i;
    if (another == nullptr) return found;
  }
  return found;
}

}  // namespace

R_xlen_t findNarrowName(SEXP names, const char* key) {
  return scanNames(names, key, [](const char* a, const char* b) { return std::strcmp(a, b) == 0; },
                   nullptr);
}

R_xlen_t findNameAnyCase(SEXP names, const char* key) {
  R_xlen_t exact = findNarrowName(names, key);
  if (exact >= 0) return exact;
  bool another = false;
  R_xlen_t found = scanNames(names, key, sameIgnoringCase, &another);
  // With names "Foo" and "FOO", key "FOO" already returned 1 above, while "foo" matches both and
  // gives -1.
  return another ? -1 : found;
}

SEXP asRStringVector(LPOLESTR* name, unsigned cNames) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, cNames));
  char buf[memberNameBufferSize];
  for (unsigned i = 0; i < cNames; ++i)
    SET_STRING_ELT(names, i, narrowMemberName(name[i], buf) ? mkCharNarrow(buf) : NA_STRING);
  UNPROTECT(1);
  return names;
}
