// A writer's journal: the lines a process has written and not yet written
// out to the log, in a ring kept in a shared mapping of a file beside the
// log ("Quill.err.<process id>.journal"), so that they outlive the process
// whatever kills it. Its writer removes it when it closes the log; the
// journal of a process that died is replayed, written out to the log and
// removed, by the next process to open the log. Free of R.
#ifndef QUILL_LOGJOURNAL_H
#define QUILL_LOGJOURNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "log/logFile.h"
#include "log/logFileSystem.h"

// The start of a journal file; the ring follows at logJournalHeaderSize.
// Positions count bytes ever copied in: position p lies at p % capacity.
// Only the writing process changes it; a replay reads what it left.
// The writer's field and the flusher's lie on cache lines of their own.
struct LogJournalHeader {
  uint32_t magic;     // logJournalMagic
  uint32_t capacity;  // bytes of the ring, a power of two
  alignas(64) uint64_t written;  // position after the last line copied in
  alignas(64) uint64_t flushed;  // position after the last byte written out to the log
  // A write out in progress (pendingEnd > flushed): the file it goes to and
  // that file's size before it, so that a replay skips what had landed.
  uint64_t pendingEnd;
  uint64_t pendingOffset;
  uint64_t pendingDevice;
  uint64_t pendingIndex;
};

const size_t logJournalHeaderSize = 4096;
// Changed with the header's layout.
const uint32_t logJournalMagic = 0x324a4c51;  // "QLJ2"

// A store into the header that a replay after the writer's death may read.
inline void storeInJournal(uint64_t* field, uint64_t value) { __atomic_store_n(field, value, __ATOMIC_RELAXED); }

// Creates a new journal beside `log` for this process, of a ring of
// `capacity` bytes; *path is where.
bool createLogJournal(const SharedLogFile& log, uint32_t capacity, logos::Journal* journal, std::string* path);
// Reads the ring's bytes from position `start` to `end` (at most its
// capacity apart) into `into`.
bool readJournalRing(const logos::Journal& journal, uint32_t capacity, uint64_t start, uint64_t end, char* into);
// Replays into `log` the journal of every writer of it that is gone, and
// removes those journals; anything else beside the log is left alone. A
// journal whose header the file cannot hold is removed unreplayed, and
// `report` says so.
void replayDeadJournals(SharedLogFile* log, void (*report)(const std::string& message));
// NUL bytes, which only damage from outside can put in a ring, become blanks.
void blankNulBytes(char* text, size_t n);

#endif
