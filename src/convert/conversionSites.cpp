// Which value a conversion works on, so that a value R cannot hold is
// refused with a message that says where it was; and the one such value a
// client sends often enough to matter, a string holding a NUL.
#include <cstdio>
#include <string>

#include "convert/converters.h"

namespace {

int currentSite = conversionOfValue;

}  // namespace

void setConversionSite(int site) { currentSite = site; }

void describeConversionSite(char* text, size_t size) {
  if (currentSite > 0)
    snprintf(text, size, "argument %d", currentSite);
  else if (currentSite == conversionOfResult)
    snprintf(text, size, "the result");
  else
    snprintf(text, size, "the value");
}

bool holdsNul(BSTR text) {
  return text != nullptr && std::char_traits<OLECHAR>::length(text) < SysStringLen(text);
}

void refuseNulString(BSTR text, const char* element) {
  char site[64];
  describeConversionSite(site, sizeof site);
  char where[160];
  if (element != nullptr)
    snprintf(where, sizeof where, "element %s of the array in %s", element, site);
  else
    snprintf(where, sizeof where, "%s", site);
  Rf_error("Can't convert %s: it holds a string with a NUL character (character %u of %u), "
           "which an R string cannot hold",
           where, (unsigned)std::char_traits<OLECHAR>::length(text) + 1, (unsigned)SysStringLen(text));
}

SEXP charFromBstr(BSTR text) {
  if (text == nullptr) return R_BlankString;
  if (holdsNul(text)) refuseNulString(text, nullptr);
  const char* narrow = FromBstr(text);
  return narrow == nullptr ? R_BlankString : mkCharNarrow(narrow);
}

SEXP stringFromBstr(BSTR text) {
  SEXP result = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(result, 0, charFromBstr(text));
  UNPROTECT(1);
  return result;
}
