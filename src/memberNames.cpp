/*
 * Converts wide member names to the ANSI code page, singly or as an R character vector.
 */
#include "memberNames.h"

#include <cstring>

#include "converters.h"

bool narrowMemberName(const OLECHAR* name, char (&buf)[memberNameBufferSize]) {
  memset(buf, 0, sizeof buf);
  return name != nullptr &&
         WideCharToMultiByte(CP_ACP, 0, name, -1, buf, memberNameBufferSize, nullptr, nullptr) != 0;
}

SEXP asRStringVector(LPOLESTR* name, unsigned cNames) {
  // Kept protected through the loop, because creating strings can trigger R's garbage collector.
  SEXP names = PROTECT(Rf_allocVector(STRSXP, cNames));
  char buf[memberNameBufferSize];
  for (unsigned i = 0; i < cNames; ++i)
    SET_STRING_ELT(names, i, narrowMemberName(name[i], buf) ? mkCharNarrow(buf) : NA_STRING);
  UNPROTECT(1);
  return names;
}
