// Blocks of memory for big arrays, each a mapping of its own asked to be
// backed by 2 MiB pages: memory fresh from the system costs a page fault
// per page and the kernel's zeroing of it, and at 4 KiB a page that costs
// several times the copy that fills it. Freed blocks are kept for reuse up
// to a bound, as the C heap keeps what it frees, so that a conversion
// repeated at the same size finds its memory already there.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/quill_extras.h"

namespace {

// x86-64's huge page; elsewhere the hint may find none, and the block
// still works in small pages.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kSmallPage = 4096;
// The mapping's length, in a cache line of its own before the block.
constexpr size_t kHeader = 64;
// What freed blocks may hold between them, about what the C heap keeps at
// its top before it gives memory back.
constexpr size_t kKeptBytes = size_t(64) << 20;
constexpr int kKeptBlocks = 16;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The mapping's length: whole huge pages, except that a last page less than
// half used is left in small pages, so no block wastes more than half a
// huge page.
size_t mappingLength(size_t used) {
  size_t tail = used % kHugePage;
  return tail != 0 && tail < kHugePage / 2 ? roundUp(used, kSmallPage) : roundUp(used, kHugePage);
}

size_t& lengthOf(char* start) { return *reinterpret_cast<size_t*>(start); }

// Freed mappings (their starts), oldest first. Blocks are freed on
// whichever thread releases the last reference to an array.
struct KeptBlocks {
  std::mutex lock;
  char* starts[kKeptBlocks] = {};
  int count = 0;
  size_t bytes = 0;

  void removeAt(int i) {
    bytes -= lengthOf(starts[i]);
    std::memmove(&starts[i], &starts[i + 1], (count - i - 1) * sizeof(char*));
    --count;
  }

  // A kept mapping of the length asked for, or null.
  char* take(size_t length) {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = count - 1; i >= 0; --i) {
      char* start = starts[i];
      if (lengthOf(start) != length) continue;
      removeAt(i);
      return start;
    }
    return nullptr;
  }

  // Keeps the mapping, giving back the oldest kept ones to make room; one
  // larger than all the room is given back at once.
  void keep(char* start) {
    size_t length = lengthOf(start);
    if (length > kKeptBytes) {
      munmap(start, length);
      return;
    }
    std::lock_guard<std::mutex> guard(lock);
    while (count == kKeptBlocks || bytes + length > kKeptBytes) {
      char* oldest = starts[0];
      removeAt(0);
      munmap(oldest, lengthOf(oldest));
    }
    starts[count++] = start;
    bytes += length;
  }
};

KeptBlocks& keptBlocks() {
  // Never destroyed: arrays may still be freed while the process exits.
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

// A new mapping of `length` bytes starting on a huge page's boundary.
char* mapAligned(size_t length) {
  // Reserved with a huge page to spare, so that such a start lies inside;
  // the ends left over are given back at once.
  size_t reserved = length + kHugePage;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* first = static_cast<char*>(mapped);
  char* start = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(first), kHugePage));
  if (start > first) munmap(first, start - first);
  char* end = first + reserved;
  if (end > start + length) munmap(start + length, end - (start + length));
  // Only a hint: refused, or unknown to the system's headers, the block is
  // the same, in small pages.
#ifdef MADV_HUGEPAGE
  madvise(start, length, MADV_HUGEPAGE);
#endif
  lengthOf(start) = length;
  return start;
}

}  // namespace

bool platformLargeBlockFits(size_t bytes) { return bytes >= kHugePage && bytes <= SIZE_MAX / 2; }

void* platformLargeBlock(size_t bytes, bool zeroed) {
  if (!platformLargeBlockFits(bytes)) return nullptr;
  size_t length = mappingLength(bytes + kHeader);
  char* start = keptBlocks().take(length);
  if (start != nullptr) {
    if (zeroed) std::memset(start + kHeader, 0, bytes);
  } else {
    // A new mapping is zero already.
    start = mapAligned(length);
    if (start == nullptr) return nullptr;
  }
  return start + kHeader;
}

void platformFreeLargeBlock(void* block) {
  if (block != nullptr) keptBlocks().keep(static_cast<char*>(block) - kHeader);
}
