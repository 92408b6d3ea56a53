// The log as one process writes it. A line is copied into the process's
// journal (logJournal.h), which costs no system call and survives the
// process, and a flusher thread writes the journal out to the shared text
// file (logFile.h) a few milliseconds later: it wakes when a line follows a
// quiet spell, gathers lines for gatherMilliseconds, writes them out, and
// sleeps again once nothing is left. The thread touches nothing but the
// journal and the file. The lines of a log opened without a journal (or that
// cannot make one), of a forked child, and lines too long for the ring are
// written straight to the file instead. One thread appends at a time. Free
// of R.
#ifndef QUILL_JOURNALEDLOG_H
#define QUILL_JOURNALEDLOG_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "log/logFile.h"
#include "log/logFileSystem.h"
#include "log/logJournal.h"

struct LogPiece {
  const char* bytes;
  size_t size;
};

class JournaledLog : private SharedLogFile::Progress {
 public:
  // Receives the log's messages (a failure, lines lost), on the thread that
  // appends.
  using Reporter = void (*)(const std::string& message);

  explicit JournaledLog(Reporter reporter) : reporter(reporter) {}
  JournaledLog(const JournaledLog&) = delete;
  JournaledLog& operator=(const JournaledLog&) = delete;
  ~JournaledLog() { close(); }

  // Opens the log `name` in `folder` (see SharedLogFile::open), replays the
  // journals its dead writers left, and, when `journaled`, starts this
  // process's journal and flusher.
  bool open(const std::string& folder, const std::string& name, bool journaled, std::string* why);

  // Appends the pieces as one piece of text (whole lines). False when the log
  // failed, which has been reported: lines are dropped until it is opened
  // again.
  bool append(std::initializer_list<LogPiece> pieces) {
    size_t n = 0;
    for (const LogPiece& piece : pieces) n += piece.size;
    if (n == 0) return isOpen();
    if (attention.load(std::memory_order_relaxed) == 0 && copyIntoJournal(pieces, n)) return true;
    return appendSlowly(pieces, n);
  }

  // Writes out every line appended so far; false as append() is.
  bool flush();
  void close();

  bool isOpen() const { return file.isOpen(); }
  bool isJournaled() const { return ring != nullptr; }
  const std::string& path() const { return file.path(); }
  const std::string& journalPath() const { return journalFile; }
  void setLimit(uint64_t bytes);

  static const uint32_t ringBytes = uint32_t(1) << 20;
  static const int gatherMilliseconds = 20;

 private:
  // Copies n bytes into the ring when they fit, and tells the flusher.
  bool copyIntoJournal(std::initializer_list<LogPiece> pieces, size_t n) {
    uint64_t end = writtenHere;
    // What the flusher has written out is looked at again only when the
    // last look leaves too little room: it is the flusher's cache line.
    if (ring == nullptr) return false;
    if (end + n - flushedSeen > capacity) {
      flushedSeen = flushed.load(std::memory_order_acquire);
      if (end + n - flushedSeen > capacity) return false;
    }
    for (const LogPiece& piece : pieces) {
      size_t at = (size_t)(end & (capacity - 1));
      size_t first = piece.size < capacity - at ? piece.size : capacity - at;
      std::memcpy(ring + at, piece.bytes, first);
      if (first < piece.size) std::memcpy(ring, piece.bytes + first, piece.size - first);
      end += piece.size;
    }
    writtenHere = end;
    storeInJournal(&header->written, end);
    // Ordered before the look at flusherIdle, which the flusher sets before
    // its last look at `written`: one of the two sees the other.
    written.store(end, std::memory_order_seq_cst);
    if (flusherIdle.load(std::memory_order_seq_cst)) {
      if (flusherIdle.exchange(false)) wake.set();
    } else if (end - flushedSeen > capacity / 2) {
      flushedSeen = flushed.load(std::memory_order_acquire);
      if (end - flushedSeen > capacity / 2 && flushedSeen != urgedAt) {
        urgedAt = flushedSeen;  // half full: now rather than when the gathering ends
        wake.set();
      }
    }
    return true;
  }

  bool appendSlowly(std::initializer_list<LogPiece> pieces, size_t n);
  bool appendDirectly(std::initializer_list<LogPiece> pieces, size_t n);
  bool attend();
  bool makeJournal();
  void dropJournal();
  void renewJournal(bool cut);
  bool writeOut();
  void checkJournal();
  void stopFlusher();
  void runFlusher();
  static void flusherMain(void* log);
  void writing(const logos::FileId& id, uint64_t offset, uint64_t n) override;
  void wrote(uint64_t n) override;

  // The fork hooks: a child lets go of its parent's journal and file.
  void forgetAfterFork();
  void listForFork(bool listed);
  static void beforeFork();
  static void afterForkInParent();
  static void afterForkInChild();

  // What the flusher or a fault left for the appending thread.
  enum : uint32_t { journalCut = 1, journalGone = 2, logFailed = 4 };

  Reporter reporter;
  SharedLogFile file;  // with `consumer` held
  uint64_t limit = 0;

  // The ring, written by the appending thread only.
  char* ring = nullptr;
  LogJournalHeader* header = nullptr;
  size_t capacity = 0;
  uint64_t writtenHere = 0;
  uint64_t flushedSeen = 0;
  uint64_t urgedAt = ~uint64_t(0);
  std::atomic<uint32_t> attention{0};
  alignas(64) std::atomic<uint64_t> written{0};  // by the appending thread
  alignas(64) std::atomic<uint64_t> flushed{0};  // by whoever writes out

  logos::Journal journal;
  std::string journalFile;
  logos::FileId journalId;
  std::vector<char> outgoing;  // the bytes a write out takes from the ring
  std::string failure;         // why the log failed, with `consumer` held

  // Held by whoever writes out: the flusher, or the appending thread.
  logos::Mutex consumer;
  logos::Thread flusher;
  logos::Event wake;
  std::atomic<bool> flusherIdle{false};
  std::atomic<bool> stopping{false};
  bool flusherRunning = false;

  bool isListed = false;  // among the process's open logs, for fork
  JournaledLog* nextOpen = nullptr;
  JournaledLog* previousOpen = nullptr;
};

#endif
