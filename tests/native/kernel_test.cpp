#include <thread>
#include <vector>

#include "test_support.h"

namespace {

class KernelTest : public LiveCountsTest {};

TEST_F(KernelTest, InterlockedArithmeticIsAtomic) {
  LONG volatile counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedIncrement(&counter);
        InterlockedDecrement(&counter);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(InterlockedIncrement(&counter), 40001);
  EXPECT_EQ(InterlockedDecrement(&counter), 40000);
}

TEST_F(KernelTest, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_INVALID_FLAGS);
  DWORD seenByOther = 99;
  std::thread([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_INVALID_PARAMETER);
  }).join();
  EXPECT_EQ(seenByOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST_F(KernelTest, ThereIsNoSystemMessageTable) {
  char buffer[512] = "untouched";
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0, buffer, sizeof buffer, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(KernelTest, HeapBlocksAreZeroedWhenAskedAndCounted) {
  PlatformLiveCounts before{}, during{};
  platformLiveCounts(&before);
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  auto* zeroed = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  void* plain = HeapAlloc(heap, 0, sizeof(VARIANT));
  ASSERT_NE(zeroed, nullptr);
  ASSERT_NE(plain, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
  platformLiveCounts(&during);
  if (kOurLayer) {
    EXPECT_EQ(during.heapBlocks, before.heapBlocks + 2);
  }
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  EXPECT_TRUE(HeapFree(heap, 0, plain));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  EXPECT_FALSE(HeapFree(reinterpret_cast<HANDLE>(&before), 0, nullptr));
}

}  // namespace
