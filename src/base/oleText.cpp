/*
 * Converts by hand between UTF-8 and UTF-16, one code point at a time, so that the ANSI code page
 * plays no part. The two functions are each other's inverse for well-formed text, surrogate pairs
 * included.
 */
#include "base/oleText.h"

#include <string>

// UTF-16 from R's UTF-8 form of a string.
OleText oleTextFromR(SEXP charsxp) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(Rf_translateCharUTF8(charsxp));
  OleText text;
  while (*s != 0) {
    unsigned long c = *s++;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the lead byte's payload: E2 82 AC starts as 2, then becomes 0x82 and 0x20AC.
    if (more > 0) c &= (0x3Fu >> more);
    for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      text += (OLECHAR)(0xD800 + (c >> 10));
      text += (OLECHAR)(0xDC00 + (c & 0x3FF));
    } else {
      text += (OLECHAR)c;
    }
  }
  return text;
}

// An R string (CHARSXP) in UTF-8 from UTF-16.
SEXP charFromOle(const OleText& text) {
  std::string utf8;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long c = text[i];
    // Only a high surrogate followed by a low one is joined: D83D DE00 gives 0x1F600. A lone
    // surrogate goes on as a three-byte sequence.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      utf8 += (char)c;
    } else if (c < 0x800) {
      utf8 += (char)(0xC0 | (c >> 6));
      utf8 += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += (char)(0xE0 | (c >> 12));
      utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
      utf8 += (char)(0x80 | (c & 0x3F));
    } else {
      utf8 += (char)(0xF0 | (c >> 18));
      utf8 += (char)(0x80 | ((c >> 12) & 0x3F));
      utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
      utf8 += (char)(0x80 | (c & 0x3F));
    }
  }
  return Rf_mkCharLenCE(utf8.data(), (int)utf8.size(), CE_UTF8);
}

