// Counters behind platformLiveCounts, shared by the allocating parts of the
// layer. Not part of the platform's interface.
#ifndef QUILL_PLATFORM_LIVE_COUNTS_H
#define QUILL_PLATFORM_LIVE_COUNTS_H

#include <atomic>

namespace quill_platform {

extern std::atomic<long> liveBstrs;
extern std::atomic<long> liveSafeArrays;
extern std::atomic<long> liveHeapBlocks;

// Sizes of the class object table, the running object table and the set of
// open registry keys.
long registeredClassObjects();
long runningObjectCount();
long openRegistryKeys();

}  // namespace quill_platform

#endif
