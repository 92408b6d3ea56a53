// What the shared log file needs of the operating system: a file mapped
// read-write and shared, a small shared record with a lock that survives the
// death of its holder, and a way to tell whether other processes are attached.
// Implemented by logFilePosix.cpp and logFileWindows.cpp.
#ifndef QUILL_LOGFILESYSTEM_H
#define QUILL_LOGFILESYSTEM_H

#include <atomic>
#include <cstdint>
#include <string>

// The record every writer of one log maps from the lock file.
//
// A line is appended without the lock: the writer reserves its bytes by a
// compare-and-swap on `position`, which packs the rotation the current file
// belongs to (high bits) with the length reserved in it (low bits), and then
// copies the line into its own mapping at the reserved offset. It reserves
// only bytes that lie inside its mapping, and only while the generation is
// the one it maps and the line keeps the file within its limit; otherwise it
// takes the lock to follow a rotation, rotate, grow the file or map more of
// it, and tries again. So:
// - a reservation never spans the end of a mapping, and growing only adds
//   room after every reservation;
// - a rotation closes the old file by swapping `position` to the next
//   generation with length 0: every reservation still in flight lies below
//   the old length it gets back, so the old file is cut there and no late
//   copy ever lands past its end;
// - a writer that dies between reserving and copying leaves its range as
//   zeros amid the text. "Find the end" reads back from the end of the file
//   and skips such holes; and whoever finds that a writer died (the first
//   writer after a crash, the last one out) turns the holes into blank text,
//   so that readers see a plain text file.
// The other fields change only with the lock held.
struct LogSharedState {
  uint32_t magic;     // logSharedMagic once initialised
  uint32_t attached;  // writers that opened the log and have not closed it
  std::atomic<uint64_t> position;  // logPosition(generation, length reserved)
  uint64_t capacity;               // size of the current file: text and zero tail
  uint64_t previousEnd;            // length of the file the last rotation renamed
  alignas(16) unsigned char lockStorage[64];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the shared position works across processes");

const int logLengthBits = 40;
const uint64_t logLengthMask = (uint64_t(1) << logLengthBits) - 1;
const uint32_t logGenerationMask = (uint32_t(1) << (64 - logLengthBits)) - 1;

inline uint64_t logPosition(uint32_t generation, uint64_t length) {
  return (uint64_t)(generation & logGenerationMask) << logLengthBits | length;
}
inline uint32_t logGenerationOf(uint64_t position) { return (uint32_t)(position >> logLengthBits); }
inline uint64_t logLengthOf(uint64_t position) { return position & logLengthMask; }

// Changed with the record's layout, so that writers of two layouts never meet.
const uint32_t logSharedMagic = 0x51554c48;  // "QULH"

namespace logos {

// Writes every page from `begin` to `end` with an atomic add of zero: the
// page faults now, and a byte another process copies at the same moment
// keeps its value.
inline void touchPagesForWriting(char* begin, char* end) {
  const uintptr_t page = 4096;
  for (char* p = begin; p < end; p = (char*)(((uintptr_t)p / page + 1) * page)) __atomic_fetch_add(p, 0, __ATOMIC_RELAXED);
}

struct File {
  intptr_t handle = -1;
  intptr_t mapping = 0;
  char* view = nullptr;
  uint64_t viewSize = 0;
};

struct Shared {
  intptr_t handle = -1;
  intptr_t mapping = 0;
  intptr_t lock = 0;
  LogSharedState* state = nullptr;
  std::string path;
};

// The calling process's id: a forked child must not give up its parent's log.
long processId();

// Opens a regular file for reading and writing, created when missing.
bool openFile(const std::string& path, File* file);
uint64_t fileSize(const File& file);
// Makes the file at least `size` bytes long (the new bytes written as zeros,
// so that a full disk fails here rather than at a later write) and maps
// `size` bytes.
bool growAndMap(File* file, uint64_t size);
// Makes the mapped pages from byte `from` to the end of the view resident and
// writable without changing them, so that the lines copied there later take
// no page fault.
void prefault(File* file, uint64_t from);
// Unmaps the file and cuts it to `size` bytes; false when the system refuses.
bool truncateFile(File* file, uint64_t size);
void closeFile(File* file);
// Renames `from` to `to`, replacing `to`.
bool replaceFile(const std::string& from, const std::string& to);

// Maps the shared record kept in the file at `path`. *alone tells that no
// other process is attached: the caller then initialises the record and calls
// shareRecord; until then others wait.
bool attachShared(const std::string& path, Shared* shared, bool* alone);
void initialiseLock(Shared* shared);
void shareRecord(Shared* shared);
// Takes the lock; true when its last holder died holding it.
bool lock(Shared* shared);
void unlock(Shared* shared);
// True when no other process is attached any more.
bool lastToDetach(Shared* shared);
// Unmaps the record; `remove` deletes the lock file as well.
void detachShared(Shared* shared, bool remove);

}  // namespace logos

#endif
