// Helpers of this package that stand in for what Windows gives for free:
// counts of live platform allocations so that tests can see leaks, and
// memory for big arrays that costs no page fault per 4 KiB.
#ifndef QUILL_PLATFORM_QUILL_EXTRAS_H
#define QUILL_PLATFORM_QUILL_EXTRAS_H

#include <cstddef>

#ifndef _WIN32
#include "platform/automation_types.h"
#endif

struct PlatformLiveCounts {
  long bstrs;       // BSTRs allocated and not yet freed
  long safeArrays;  // SAFEARRAY descriptors created or copied and not yet destroyed
  long heapBlocks;  // process-heap blocks allocated and not yet freed
};

// What stands registered in the layer's tables and how many registry keys
// are open: a test that registers must leave these as it found them.
struct PlatformRegistrationCounts {
  long classObjects;   // CoRegisterClassObject registrations not yet revoked
  long activeObjects;  // RegisterActiveObject registrations not yet revoked
  long openKeys;       // registry handles opened and not yet closed
};

#ifdef _WIN32
inline bool platformRegistrationCounts(PlatformRegistrationCounts*) { return false; }
inline bool platformLiveCounts(PlatformLiveCounts*) { return false; }
inline bool platformLargeBlockFits(size_t) { return false; }
inline void* platformLargeBlock(size_t, bool) { return nullptr; }
inline void platformFreeLargeBlock(void*) {}
inline SAFEARRAY* platformCreateArrayToFill(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  return SafeArrayCreate(vt, cDims, rgsabound);
}
#else
// Fills *counts and returns true.
bool platformLiveCounts(PlatformLiveCounts* counts);
// Fills *counts and returns true.
bool platformRegistrationCounts(PlatformRegistrationCounts* counts);
// Whether a block of `bytes` is large enough to be worth a mapping of its
// own in huge pages (on Windows never: its heap serves every size).
bool platformLargeBlockFits(size_t bytes);
// A block of `bytes` bytes, 64-byte aligned, in a mapping of its own backed
// by huge pages where the system has them, zeroed when asked (else its
// contents are whatever a freed block held); null when the size does not
// fit or the system refuses. Freed only by platformFreeLargeBlock, which
// keeps a bounded number of freed blocks for reuse.
void* platformLargeBlock(size_t bytes, bool zeroed);
void platformFreeLargeBlock(void* block);
// SafeArrayCreate for a caller that writes every element before anything
// reads one: elements that own nothing are left unzeroed.
SAFEARRAY* platformCreateArrayToFill(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
#endif

#endif
