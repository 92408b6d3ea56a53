// An append-only text file that several processes write at once without a
// system call per line: each line is copied into a shared mapping of the
// file, so the page cache holds it the moment it is copied, whatever happens
// to the process afterwards. The file grows in large steps; the unused zero
// tail is cut off when the last writer closes it, and a writer that finds
// the tail a crash left behind appends after the last line. Writers meet in
// a small shared "lock" file beside the log: a process-shared lock and the
// length of the text, so lines never interleave.
#ifndef QUILL_LOGFILE_H
#define QUILL_LOGFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "logFileSystem.h"

class SharedLogFile {
 public:
  SharedLogFile() = default;
  SharedLogFile(const SharedLogFile&) = delete;
  SharedLogFile& operator=(const SharedLogFile&) = delete;
  ~SharedLogFile() { close(); }

  // Opens (creating when missing) the file at `path`; false when it cannot.
  bool open(const std::string& path);
  // Appends n bytes in one piece; false when the file could not take them.
  bool append(const char* bytes, size_t n);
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
  bool followCurrentFile();
  bool openCurrentFile();
  void findEndOfText();
  bool makeRoom(uint64_t n);
  void rotate();

  std::string filePath;
  uint64_t limit = 0;
  uint32_t generation = 0;  // the rotation the open file belongs to
  long owner = 0;           // the process that opened it
  logos::File file;
  logos::Shared shared;
};

#endif
