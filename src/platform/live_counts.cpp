/*
 * Defines the shared counters and copies them, with the table sizes, into the caller's structs.
 * Each value is read separately, so one result can mix different moments while other threads work.
 */
#include "platform/live_counts.h"

#include "platform/quill_extras.h"

namespace quill_platform {

std::atomic<long> liveBstrs{0};
std::atomic<long> liveSafeArrays{0};
// HeapAlloc adds one per block returned and HeapFree subtracts one per non-null block.
std::atomic<long> liveHeapBlocks{0};

}  // namespace quill_platform

bool platformLiveCounts(PlatformLiveCounts* counts) {
  if (counts == nullptr) return false;
  counts->bstrs = quill_platform::liveBstrs.load();
  counts->safeArrays = quill_platform::liveSafeArrays.load();
  counts->heapBlocks = quill_platform::liveHeapBlocks.load();
  return true;
}

bool platformRegistrationCounts(PlatformRegistrationCounts* counts) {
  if (counts == nullptr) return false;
  counts->classObjects = quill_platform::registeredClassObjects();
  counts->activeObjects = quill_platform::runningObjectCount();
  counts->openKeys = quill_platform::openRegistryKeys();
  return true;
}
