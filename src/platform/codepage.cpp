// Code page conversion. The ANSI and OEM code pages of this platform are
// UTF-8, so every accepted code page converts between UTF-8 and UTF-16.
// Ill-formed input becomes U+FFFD, one per maximal ill-formed subsequence,
// unless the caller asks for failure instead.
#include <cstring>
#include <string>

#include "platform/kernel_api.h"

namespace {

// Both conversion functions check their arguments first, turn the whole input into a temporary
// string, and hand that to deliver, which either reports the length or copies it out. Since
// conversion finishes before any copy, ill-formed input under a strict flag or a short buffer
// leaves the caller's output buffer as it was. A failure goes through fail, which sets the
// thread's last error and yields 0; success returns a positive count and does not set the last
// error.
constexpr char16_t kReplacement = 0xFFFD;

// Only these named constants pass. A numeric page such as 1252 is refused, because nothing here
// could convert it.
bool isKnownCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
         codePage == CP_UTF8;
}

int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

bool inRange(unsigned char byte, unsigned char lo, unsigned char hi) { return byte >= lo && byte <= hi; }

// Decodes UTF-8; false when the input is ill-formed and `strict` is set.
bool decodeUtf8(const unsigned char* in, size_t n, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char lead = in[i];
    // ASCII bytes map to one unit of the same value.
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int trail;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first trail byte
    char32_t cp;
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (inRange(lead, 0xC2, 0xDF)) {
      trail = 1;
      cp = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
      trail = 2;
      cp = lead & 0x0F;
      // After E0 a first trail byte below A0 would spell a value under 0x800, which has a shorter
      // form.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;  // no surrogate code points
    } else if (inRange(lead, 0xF0, 0xF4)) {
      trail = 3;
      cp = lead & 0x07;
      // After F0 a first trail byte below 90 would spell a value under 0x10000, which fits in
      // three bytes.
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // A stray trail byte, C0, C1 or anything above F4 cannot start a sequence, so it is replaced
      // alone.
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // k ends as trail + 1 when all trail bytes fit, otherwise as the offset of the first byte that
    // is absent or out of range.
    int k = 1;
    for (; k <= trail; ++k) {
      if (i + k >= n) break;
      unsigned char byte = in[i + k];
      if (k == 1 ? !inRange(byte, lo, hi) : !inRange(byte, 0x80, 0xBF)) break;
      cp = (cp << 6) | (byte & 0x3F);
    }
    if (k <= trail) {
      if (strict) return false;
      out.push_back(kReplacement);
      // Skips only the bytes that fitted, so the offending byte is read again as a lead. E2 82 41
      // stops at k = 2 and gives one U+FFFD, then "A".
      i += k;
      continue;
    }
    // Values beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back((char16_t)(0xD800 + (cp >> 10)));
      out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back((char16_t)cp);
    }
    i += trail + 1;
  }
  return true;
}

// Picks the shortest form, one to four bytes: U+20AC becomes E2 82 AC. It does not look for
// surrogates; encodeUtf8 has replaced or rejected those before calling.
void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back((char)cp);
  } else if (cp < 0x800) {
    out.push_back((char)(0xC0 | (cp >> 6)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back((char)(0xE0 | (cp >> 12)));
    out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  } else {
    out.push_back((char)(0xF0 | (cp >> 18)));
    out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back((char)(0x80 | (cp & 0x3F)));
  }
}

// Encodes UTF-16; false when a lone surrogate is met and `strict` is set.
bool encodeUtf8(const char16_t* in, size_t n, bool strict, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char32_t unit = in[i];
    // The i + 1 < n test must come before the reads of in[i + 1]; a high surrogate at the end of
    // the input counts as lone.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      appendUtf8(0x10000 + ((unit - 0xD800) << 10) + (in[i + 1] - 0xDC00), out);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (strict) return false;
      appendUtf8(kReplacement, out);
    } else {
      appendUtf8(unit, out);
    }
  }
  return true;
}

// The common tail of both directions: the size query, or the copy into a
// buffer of `capacity` units.
template <typename Unit>
int deliver(const std::basic_string<Unit>& converted, Unit* buffer, int capacity) {
  // The API counts in int, and the output can have more units than the input: one UTF-16 unit may
  // take three bytes.
  if (converted.size() > (size_t)INT32_MAX) return fail(ERROR_INVALID_PARAMETER);
  int needed = (int)converted.size();
  // A capacity of zero asks for the size only, and the buffer may then be null.
  if (capacity == 0) return needed;
  if (needed > capacity) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, converted.data(), needed * sizeof(Unit));
  return needed;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!isKnownCodePage(CodePage)) return fail(ERROR_INVALID_PARAMETER);
  // For pages other than CP_UTF8 the composition and glyph flags are accepted but change nothing;
  // only MB_ERR_INVALID_CHARS is acted on.
  DWORD allowed = CodePage == CP_UTF8
                      ? MB_ERR_INVALID_CHARS
                      : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~allowed) != 0 || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE)))
    return fail(ERROR_INVALID_FLAGS);
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  // With -1 the terminator is converted and counted too, so "abc" gives 4. With an explicit length
  // no terminator is added.
  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : (size_t)cbMultiByte;
  std::u16string converted;
  if (!decodeUtf8(reinterpret_cast<const unsigned char*>(lpMultiByteStr), n,
                  (dwFlags & MB_ERR_INVALID_CHARS) != 0, converted))
    return fail(ERROR_NO_UNICODE_TRANSLATION);
  return deliver(converted, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (!isKnownCodePage(CodePage)) return fail(ERROR_INVALID_PARAMETER);
  DWORD allowed = CodePage == CP_UTF8 ? WC_ERR_INVALID_CHARS
                                      : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                            WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS;
  if ((dwFlags & ~allowed) != 0) return fail(ERROR_INVALID_FLAGS);
  // With CP_UTF8 the two default-character pointers must be null; the other pages accept them.
  if (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr))
    return fail(ERROR_INVALID_PARAMETER);
  size_t n = 0;
  if (cchWideChar == -1) {
    while (lpWideCharStr[n] != 0) ++n;
    // Counts the terminator, so that it is converted along with the text.
    ++n;
  } else {
    n = (size_t)cchWideChar;
  }
  std::string converted;
  if (!encodeUtf8(lpWideCharStr, n, (dwFlags & WC_ERR_INVALID_CHARS) != 0, converted))
    return fail(ERROR_NO_UNICODE_TRANSLATION);
  // UTF-8 has every character, so the default character is never needed.
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
  return deliver(converted, lpMultiByteStr, cbMultiByte);
}
