#include "server/memberNames.h"

#include <cstring>

#include "base/strings.h"

bool narrowMemberName(const OLECHAR* name, char (&buf)[memberNameBufferSize]) {
  buf[0] = '\0';
  return name != nullptr &&
         WideCharToMultiByte(CP_ACP, 0, name, -1, buf, memberNameBufferSize, nullptr, nullptr) != 0;
}

bool isAscii(const char* text) {
  for (; *text != '\0'; ++text)
    if ((unsigned char)*text >= 0x80) return false;
  return true;
}

R_xlen_t findNarrowName(SEXP names, const char* key) {
  if (TYPEOF(names) != STRSXP) return -1;
  bool asciiKey = isAscii(key);
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    SEXP element = STRING_ELT(names, i);
    if (element == NA_STRING) continue;
    const char* text = CHAR(element);
    if (!isAscii(text)) {
      if (asciiKey) continue;
      text = narrowFromR(element);
    }
    if (std::strcmp(text, key) == 0) return i;
  }
  return -1;
}

SEXP asRStringVector(LPOLESTR* name, unsigned cNames) {
  SEXP names = PROTECT(Rf_allocVector(STRSXP, cNames));
  char buf[memberNameBufferSize];
  for (unsigned i = 0; i < cNames; ++i)
    SET_STRING_ELT(names, i, narrowMemberName(name[i], buf) ? mkCharNarrow(buf) : NA_STRING);
  UNPROTECT(1);
  return names;
}
