// Text between the platform's wide strings and the narrow strings of R and of
// the library's messages, in the process's ANSI code page.
#include <cstring>
#include <string>

#include "base/strings.h"

char* FromBstr(const OLECHAR* str) {
  if (str == nullptr) return nullptr;
  // Characters before the first NUL: the BSTR length prefix is not used, so a
  // string with an embedded NUL ends there.
  int n = (int)std::char_traits<OLECHAR>::length(str);
  // Sized by asking the conversion: one byte per character loses every
  // character that needs more than one byte in the code page.
  int needed = n == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, str, n, nullptr, 0, nullptr, nullptr);
  if (n != 0 && needed == 0) return nullptr;
  char* buf = S_alloc(needed + 1, 1);
  buf[needed] = '\0';
  if (n != 0 && WideCharToMultiByte(CP_ACP, 0, str, n, buf, needed, nullptr, nullptr) == 0)
    return nullptr;
  return buf;
}

BSTR narrowToBstr(const char* str) {
  if (str == nullptr) return nullptr;
  int n = (int)strlen(str);
  int m = n == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, str, n, nullptr, 0);
  if (n != 0 && m == 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, (UINT)m);
  if (result == nullptr) return nullptr;
  if (m != 0) MultiByteToWideChar(CP_ACP, 0, str, n, result, m);
  return result;
}

BSTR AsBstr(const char* str) {
  if (str == nullptr) return nullptr;
  BSTR result = narrowToBstr(str);
  if (result == nullptr) Rf_error("Can't create BSTR for '%s'", str);
  return result;
}

SEXP mkCharNarrow(const char* text) {
#ifdef _WIN32
  return Rf_mkCharCE(text, CE_NATIVE);
#else
  // This platform's ANSI code page is UTF-8.
  return Rf_mkCharCE(text, CE_UTF8);
#endif
}

const char* narrowFromR(SEXP charsxp) {
#ifdef _WIN32
  return Rf_translateChar(charsxp);
#else
  return Rf_translateCharUTF8(charsxp);
#endif
}
