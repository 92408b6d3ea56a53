#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

bool allZero(const void* block, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(LargeBlocksTest, SmallSizesAreLeftToTheHeap) {
  if (!kOurLayer) GTEST_SKIP() << "the system's heap serves every size";
  EXPECT_FALSE(platformLargeBlockFits(kMiB));
  EXPECT_EQ(platformLargeBlock(kMiB, true), nullptr);
  EXPECT_TRUE(platformLargeBlockFits(2 * kMiB));
}

TEST(LargeBlocksTest, AReusedBlockIsZeroedWhenAsked) {
  if (!kOurLayer) GTEST_SKIP() << "the system's heap serves every size";
  size_t bytes = 3 * kMiB + 5;
  void* first = platformLargeBlock(bytes, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  EXPECT_TRUE(allZero(first, bytes));
  std::memset(first, 0xAB, bytes);
  platformFreeLargeBlock(first);
  void* second = platformLargeBlock(bytes, true);
  // The freed block is the one handed out again, so its old contents are
  // really there to be cleared.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(allZero(second, bytes));
  platformFreeLargeBlock(second);
}

// The process's resident memory, as the kernel counts it.
size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

TEST(LargeBlocksTest, FreedBlocksBeyondWhatIsKeptAreGivenBack) {
  if (!kOurLayer) GTEST_SKIP() << "the system's heap serves every size";
  // More blocks, and more bytes, than are kept (64 MiB); and one block
  // larger than all that is kept. Each is written whole, so it is resident
  // until it is given back.
  for (size_t size : {5 * kMiB, 80 * kMiB}) {
    size_t before = residentBytes();
    ASSERT_GT(before, 0u);
    std::vector<void*> blocks;
    for (int i = 0; i < (size > 64 * kMiB ? 2 : 20); ++i) {
      void* block = platformLargeBlock(size, false);
      ASSERT_NE(block, nullptr);
      std::memset(block, i + 1, size);
      blocks.push_back(block);
    }
    for (void* block : blocks) platformFreeLargeBlock(block);
    // What stays is what is kept, with room for the test's own pages.
    EXPECT_LE(residentBytes(), before + 64 * kMiB + 16 * kMiB) << size;
    void* again = platformLargeBlock(size, true);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(allZero(again, size));
    platformFreeLargeBlock(again);
  }
}

class LargeArraysTest : public LiveCountsTest {};

// n elements of 8 bytes: enough for a block of its own.
constexpr ULONG kElements = 400000;

// An array made by create right after a dirty one of the same size went;
// *reused tells whether it got the same memory.
SAFEARRAY* dirtyArrayDestroyedAndRemade(SAFEARRAY* (*create)(VARTYPE, UINT, SAFEARRAYBOUND*),
                                        VARTYPE vt, bool* reused) {
  SAFEARRAYBOUND bound = {kElements, 0};
  SAFEARRAY* dirty = SafeArrayCreate(VT_R8, 1, &bound);
  if (dirty == nullptr) return nullptr;
  std::memset(dirty->pvData, 0xFF, kElements * sizeof(double));
  void* memory = dirty->pvData;
  SafeArrayDestroy(dirty);
  SAFEARRAY* psa = create(vt, 1, &bound);
  *reused = psa != nullptr && psa->pvData == memory;
  return psa;
}

SAFEARRAY* createWithApi(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  return SafeArrayCreate(vt, dims, bounds);
}

TEST_F(LargeArraysTest, NewArraysStartZeroedOnMemoryThatHeldAnother) {
  // SafeArrayCreate always; the creation for callers that fill every
  // element still for elements that own something, which the array's
  // destruction releases.
  struct Case {
    SAFEARRAY* (*create)(VARTYPE, UINT, SAFEARRAYBOUND*);
    VARTYPE vt;
  } cases[] = {{createWithApi, VT_R8}, {createWithApi, VT_BSTR}, {platformCreateArrayToFill, VT_BSTR},
               {platformCreateArrayToFill, VT_UNKNOWN}};
  for (const Case& c : cases) {
    bool reused = false;
    SAFEARRAY* psa = dirtyArrayDestroyedAndRemade(c.create, c.vt, &reused);
    ASSERT_NE(psa, nullptr) << c.vt;
    if (kOurLayer) {
      EXPECT_TRUE(reused) << c.vt;
    }
    EXPECT_TRUE(allZero(psa->pvData, kElements * sizeof(double))) << c.vt;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
}

TEST_F(LargeArraysTest, CopyOfABigArrayHoldsItsElements) {
  SAFEARRAYBOUND bound = {kElements, -3};
  SAFEARRAY* psa = platformCreateArrayToFill(VT_R8, 1, &bound);
  ASSERT_NE(psa, nullptr);
  double* values = static_cast<double*>(psa->pvData);
  for (ULONG i = 0; i < kElements; ++i) values[i] = i * 0.5;
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy->pvData, psa->pvData);
  EXPECT_EQ(std::memcmp(copy->pvData, psa->pvData, kElements * sizeof(double)), 0);
  LONG lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
  EXPECT_EQ(lower, -3);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(psa);
}

}  // namespace
