// An append-only text file that several processes write at once without a
// system call or a lock per line: each line's bytes are reserved in a small
// shared record and copied into a shared mapping of the file, so the page
// cache holds the line the moment it is copied, whatever happens to the
// process afterwards. The file grows in large steps, its new pages made
// resident as it grows; the unused zero tail is cut off when the last writer
// closes it, and a writer that finds the tail a crash left behind appends
// after the last line. Writers meet in a small shared "lock" file beside the
// log, which holds the record (see LogSharedState for the protocol) and a
// process-shared lock taken only to grow, rotate and open. One object is
// used by one thread at a time (R's).
#ifndef QUILL_LOGFILE_H
#define QUILL_LOGFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "log/logFileSystem.h"

class SharedLogFile {
 public:
  SharedLogFile() = default;
  SharedLogFile(const SharedLogFile&) = delete;
  SharedLogFile& operator=(const SharedLogFile&) = delete;
  ~SharedLogFile() { close(); }

  // Opens (creating when missing) the file at `path`; false when it cannot.
  bool open(const std::string& path);
  // Appends n bytes in one piece; false when the file could not take them.
  bool append(const char* bytes, size_t n) {
    if (n == 0) return isOpen();
    char* at = reserve(n);
    if (at == nullptr) return false;
    std::memcpy(at, bytes, n);
    return true;
  }
  // Where n (> 0) bytes go: reserved for the caller, who copies them there
  // before its next call on this object. Null when the file cannot take them.
  char* reserve(size_t n) {
    uint64_t start = 0;
    if (isOpen() && tryReserve(n, false, &start)) return file.view + start;
    return reserveMakingWay(n);
  }
  // Gives the file up; the last writer cuts its unused tail.
  void close();

  bool isOpen() const { return shared.state != nullptr; }
  const std::string& path() const { return filePath; }
  // When the text would pass `bytes`, the file is renamed path + ".1"
  // (replacing it) and a new one started; 0 never rotates.
  void setLimit(uint64_t bytes) { limit = bytes; }

  // The size the file grows by when its text reaches the end.
  static const uint64_t growthStep = uint64_t(1) << 22;

 private:
  // Reserves n bytes of the current file without the lock, when they lie in
  // this writer's view and within the limit (see LogSharedState); false when
  // the lock is needed first.
  bool tryReserve(size_t n, bool pastLimit, uint64_t* start) {
    std::atomic<uint64_t>& position = shared.state->position;
    uint64_t now = position.load(std::memory_order_acquire);
    for (;;) {
      if (logGenerationOf(now) != generation) return false;
      uint64_t length = logLengthOf(now);
      if (!pastLimit && limit != 0 && length > 0 && length + n > limit) return false;
      if (length + n > file.viewSize) return false;
      if (position.compare_exchange_weak(now, now + n, std::memory_order_acq_rel)) {
        *start = length;
        return true;
      }
    }
  }
  char* reserveMakingWay(size_t n);
  bool makeWay(size_t n, bool* pastLimit);
  uint64_t reservedLength() const;
  bool followCurrentFile();
  bool openCurrentFile();
  void findEndOfText();
  void blankHoles();
  bool makeRoom(uint64_t needed);
  bool rotate();

  std::string filePath;
  uint64_t limit = 0;
  uint32_t generation = 0;  // the rotation the open file belongs to (masked)
  long owner = 0;           // the process that opened it
  logos::File file;
  logos::Shared shared;
};

#endif
