#include <cstring>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

OleText toWide(const std::string& narrow, UINT codePage = CP_ACP) {
  int n = MultiByteToWideChar(codePage, 0, narrow.data(), (int)narrow.size(), nullptr, 0);
  OleText wide(n, OLESTR('\0'));
  EXPECT_EQ(MultiByteToWideChar(codePage, 0, narrow.data(), (int)narrow.size(), &wide[0], n), n);
  return wide;
}

std::string toNarrow(const OleText& wide, UINT codePage = CP_ACP) {
  int n = WideCharToMultiByte(codePage, 0, wide.data(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  EXPECT_EQ(WideCharToMultiByte(codePage, 0, wide.data(), (int)wide.size(), &narrow[0], n, nullptr, nullptr), n);
  return narrow;
}

// A narrow text and the wide text it stands for.
struct TextPair {
  const char* narrow;
  const OLECHAR* wide;
};

TEST(CodePageTest, RoundTripsThroughBothCodePages) {
  const TextPair cases[] = {
      {"plain", OLESTR("plain")},
      {"caf\xC3\xA9", OLESTR("caf\u00E9")},
      {"\xE6\x97\xA5\xE6\x9C\xAC", OLESTR("\u65E5\u672C")},
      {"\xF0\x9F\x98\x80!", OLESTR("\xD83D\xDE00!")},  // U+1F600 takes a surrogate pair
  };
  for (UINT codePage : {CP_ACP, CP_UTF8}) {
    for (const TextPair& c : cases) {
      EXPECT_EQ(toWide(c.narrow, codePage), c.wide) << c.narrow;
      EXPECT_EQ(toNarrow(c.wide, codePage), c.narrow) << c.narrow;
    }
  }
}

TEST(CodePageTest, MinusOneCountsTheTerminator) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, nullptr, 0), 5);
  OLECHAR wide[5];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, wide, 5), 5);
  EXPECT_EQ(wide[3], 0xE9);
  EXPECT_EQ(wide[4], 0);

  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("\u65E5"), -1, nullptr, 0, nullptr, nullptr), 4);
  char narrow[4];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("\u65E5"), -1, narrow, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(narrow, "\xE6\x97\xA5");
}

TEST(CodePageTest, TooSmallABufferFailsWithInsufficientBuffer) {
  OLECHAR wide[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  char narrow[3];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("\u00E9\u00E9"), 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePageTest, IllFormedInputBecomesReplacementCharacters) {
  const TextPair cases[] = {
      {"a\xFF" "b", OLESTR("a\uFFFD") "b"},
      {"\xC3", OLESTR("\uFFFD")},                    // truncated sequence
      {"\xE6\x97" "x", OLESTR("\uFFFD") "x"},       // one replacement for the valid prefix
      {"\xC0\xAF", OLESTR("\uFFFD\uFFFD")},          // overlong form
  };
  for (const TextPair& c : cases) EXPECT_EQ(toWide(c.narrow), c.wide) << c.narrow;
  // How many replacements a sequence that starts well and goes wrong later
  // becomes is not documented: our layer replaces each byte, Wine fewer.
  const TextPair ourLayers[] = {
      {"\xED\xA0\x80", OLESTR("\uFFFD\uFFFD\uFFFD")},              // encoded surrogate
      {"\xF4\x90\x80\x80", OLESTR("\uFFFD\uFFFD\uFFFD\uFFFD")},  // above U+10FFFF
  };
  for (const TextPair& c : ourLayers) {
    OleText wide = toWide(c.narrow);
    EXPECT_NE(wide.find(OLESTR('\uFFFD')), OleText::npos) << c.narrow;
    if (kOurLayer) {
      EXPECT_EQ(wide, c.wide) << c.narrow;
    }
  }
  EXPECT_EQ(toNarrow(OLESTR("x\xD800y")), "x\xEF\xBF\xBDy");  // lone surrogate
}

TEST(CodePageTest, StrictFlagsRefuseIllFormedInput) {
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, OLESTR("\xDC00"), 1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePageTest, BadArgumentsAreReported) {
  OLECHAR wide[4];
  char narrow[4];
  BOOL used = TRUE;
  // Wine converts where the documentation refuses flags and default
  // characters for UTF-8 ("For UTF-8 ... dwFlags must be set to either 0 or
  // MB_ERR_INVALID_CHARS. Otherwise, the function fails with
  // ERROR_INVALID_FLAGS", MultiByteToWideChar; "For the CP_UTF7 and CP_UTF8
  // settings for CodePage, this parameter must be set to a null pointer", of
  // lpUsedDefaultChar, and the same of dwFlags, WideCharToMultiByte): those
  // cases check there that Wine still converts.
  struct Case {
    const char* what;
    std::function<int()> call;
    DWORD error;
    bool wineConverts;
  } cases[] = {
      {"no input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 4); }, ERROR_INVALID_PARAMETER,
       false},
      {"empty input", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 4); }, ERROR_INVALID_PARAMETER,
       false},
      {"no output", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 4); }, ERROR_INVALID_PARAMETER,
       false},
      {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "abc", 3, wide, 4); },
       ERROR_INVALID_PARAMETER, false},
      {"UTF-8 takes no composition flag",
       [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, wide, 4); }, ERROR_INVALID_FLAGS, true},
      {"UTF-8 has no default character",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, OLESTR("abc"), 3, narrow, 4, nullptr, &used); },
       ERROR_INVALID_PARAMETER, true},
      {"negative output size",
       [&] { return WideCharToMultiByte(CP_ACP, 0, OLESTR("abc"), 3, narrow, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER, false},
      {"UTF-8 takes no best-fit flag",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, OLESTR("abc"), 3, narrow, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS, true},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    if (runningUnderWine() && c.wineConverts) {
      EXPECT_EQ(c.call(), 3) << c.what << ": Wine's answer changed";
      continue;
    }
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

}  // namespace
