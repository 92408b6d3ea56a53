/*
 * Checks the basic system calls for atomic counting, last errors, messages and heap blocks. The
 * tests are independent of each other, and kOurLayer chooses the expectation where our layer and
 * the system differ.
 */
#include <atomic>
#include <cstring>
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
        // Each round adds 2 and takes 1 away, so 4 threads of 10000 rounds end at 40000 unless an
        // update is lost.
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

// The threads meet through atomics only: waiting in a system call (a join)
// may change the waiting thread's own last error.
TEST_F(KernelTest, LastErrorBelongsToTheThread) {
  // Passes the turn: at 1 the other thread may look and set its own error, at 2 the main thread
  // reads its own again.
  std::atomic<int> step{0};
  DWORD seenByOther = 99, otherAfterSet = 99;
  std::thread other([&] {
    while (step.load() != 1) {
    }
    seenByOther = GetLastError();
    SetLastError(ERROR_INVALID_PARAMETER);
    otherAfterSet = GetLastError();
    step.store(2);
  });
  // Set before the step moves to 1, so that the other thread looks while this error stands.
  SetLastError(ERROR_INVALID_FLAGS);
  step.store(1);
  while (step.load() != 2) {
  }
  DWORD mine = GetLastError();
  other.join();
  // A new thread's first last error is not assumed to be zero, only not to be this thread's.
  EXPECT_NE(seenByOther, ERROR_INVALID_FLAGS);
  EXPECT_EQ(otherAfterSet, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(mine, ERROR_INVALID_FLAGS);
}

// The system has a message for every common status; our layer has no
// message table, and says so.
TEST_F(KernelTest, SystemMessages) {
  char buffer[512] = "untouched";
  SetLastError(0);
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)E_FAIL, 0, buffer, sizeof buffer, nullptr);
  if (kOurLayer) {
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_STREQ(buffer, "untouched");
  } else {
    EXPECT_GT(length, 0u);
    // The returned length leaves out the terminator.
    EXPECT_EQ(std::strlen(buffer), length);
  }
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
    // Compared as a difference, since other blocks may already be live.
    EXPECT_EQ(during.heapBlocks, before.heapBlocks + 2);
  }
  EXPECT_TRUE(HeapFree(heap, 0, zeroed));
  EXPECT_TRUE(HeapFree(heap, 0, plain));
}

}  // namespace
