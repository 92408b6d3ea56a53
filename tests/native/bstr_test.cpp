/*
 * Checks the BSTR functions by the memory they hand out: the byte count before the characters, the
 * characters themselves and the zero after them. The tests go from ordinary texts to null, odd and
 * impossible lengths, and end with the count of live strings.
 */
#include <cstring>

#include "test_support.h"

namespace {

class BstrTest : public LiveCountsTest {};

// Reads the prefix itself, so that it can be compared with what SysStringByteLen answers. A BSTR
// points at its first character, with the count just before it.
DWORD storedByteCount(BSTR b) {
  DWORD count;
  std::memcpy(&count, reinterpret_cast<char*>(b) - sizeof(DWORD), sizeof count);
  return count;
}

TEST_F(BstrTest, LengthPrefixAndTerminatorSurroundTheCharacters) {
  struct Case {
    const OLECHAR* text;
    UINT length;
  } cases[] = {{OLESTR(""), 0}, {OLESTR("abc"), 3}, {OLESTR("a\0b"), 3}, {OLESTR("日本"), 2}};
  for (const Case& c : cases) {
    BSTR b = SysAllocStringLen(c.text, c.length);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), c.length);
    EXPECT_EQ(SysStringByteLen(b), c.length * 2);
    EXPECT_EQ(storedByteCount(b), c.length * 2);
    EXPECT_EQ(std::memcmp(b, c.text, c.length * 2), 0);
    EXPECT_EQ(b[c.length], 0);
    SysFreeString(b);
  }
}

TEST_F(BstrTest, SysAllocStringStopsAtTheFirstNul) {
  BSTR b = SysAllocString(OLESTR("ab\0cd"));
  EXPECT_EQ(textOf(b), OLESTR("ab"));
  SysFreeString(b);
}

TEST_F(BstrTest, NullInputsAndNullStrings) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR room = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(SysStringLen(room), 4u);
  // Index 4 is the terminator, past the four characters asked for.
  for (UINT i = 0; i <= 4; ++i) EXPECT_EQ(room[i], 0);
  SysFreeString(room);
}

TEST_F(BstrTest, ByteLengthStringsMayHaveAnOddLength) {
  BSTR b = SysAllocStringByteLen("xyz", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes hold one whole character: 3 / 2 rounds down to 1.
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "xyz\0", 4), 0);
  SysFreeString(b);
}

// 0x80000000 characters need 2^32 bytes, one more than a 32-bit byte count can express.
TEST_F(BstrTest, ImpossibleLengthsFail) { EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr); }

TEST_F(BstrTest, LiveCountFollowsAllocationAndRelease) {
  if (!kOurLayer) GTEST_SKIP() << "the system keeps no count of BSTRs";
  PlatformLiveCounts before, during, after;
  platformLiveCounts(&before);
  BSTR a = SysAllocString(OLESTR("a"));
  BSTR b = SysAllocStringByteLen(nullptr, 2);
  platformLiveCounts(&during);
  SysFreeString(a);
  SysFreeString(b);
  platformLiveCounts(&after);
  EXPECT_EQ(during.bstrs, before.bstrs + 2);
  EXPECT_EQ(after.bstrs, before.bstrs);
}

}  // namespace
