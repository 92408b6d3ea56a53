// The log's text file, which several processes append to: each write out is
// whole lines, appended under the file's lock, after checking that the file
// open is still the one at the log's path (when it was renamed away,
// replaced or removed, a file at the path is opened again, its folder made
// again if need be) and within the limit (past it, the file is renamed with
// ".1" appended and a new one started). The file is plain text at every
// moment: its size is what was written. Free of R.
#ifndef QUILL_LOGFILE_H
#define QUILL_LOGFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "log/logFileSystem.h"

// Text in one or two pieces (a ring's end, then its start), read as one.
struct LogText {
  const char* first = nullptr;
  size_t firstSize = 0;
  const char* second = nullptr;
  size_t secondSize = 0;

  size_t size() const { return firstSize + secondSize; }
  char at(size_t i) const { return i < firstSize ? first[i] : second[i - firstSize]; }
  // The bytes from `from` up to the last line end within `most` bytes of
  // it; 0 when no line ends there.
  size_t wholeLinesWithin(size_t from, size_t most) const;
  // The bytes from `from` to the end of its line (or of the text).
  size_t lineAt(size_t from) const;
  // The n bytes from `from`, in pieces.
  LogText slice(size_t from, size_t n) const;
};

class SharedLogFile {
 public:
  // What an append tells its caller around each write, so that a journal
  // can record where its lines went (see LogJournalHeader).
  class Progress {
   public:
    virtual void writing(const logos::FileId& file, uint64_t offset, uint64_t n) = 0;
    virtual void wrote(uint64_t n) = 0;

   protected:
    ~Progress() = default;
  };

  SharedLogFile() = default;
  SharedLogFile(const SharedLogFile&) = delete;
  SharedLogFile& operator=(const SharedLogFile&) = delete;
  ~SharedLogFile() { close(); }

  // Opens (creating when missing) the file `name` in `folder`, making the
  // folder when it is missing; false, with the reason, when it cannot or is
  // refused (see logos::openLog).
  bool open(const std::string& folder, const std::string& name, std::string* why);
  // Appends whole lines; false, with the reason, when no file at the path
  // can be opened any more.
  bool append(const LogText& text, Progress* progress, std::string* why);
  void close();
  // Closes the file but keeps its path: the next append opens it again (a
  // forked child's lock must be its own).
  void forgetHandle() { logos::closeFile(&file); }

  bool isOpen() const { return !filePath.empty(); }
  const std::string& path() const { return filePath; }
  const std::string& folder() const { return folderPath; }
  const std::string& name() const { return fileName; }
  // Past `bytes` the log rotates; 0 never rotates.
  void setLimit(uint64_t bytes) { limit = bytes; }

  // How many of the n bytes written at `offset` of the file `id` (the log
  // or the file its rotation renamed) are there now, equal to `bytes`.
  size_t bytesFound(const logos::FileId& id, uint64_t offset, const char* bytes, size_t n) const;

  // How long a writer waits for another's lock before it appends without
  // it: a stopped process must not stop the others' logging.
  static constexpr int lockWaitMilliseconds = 200;

 private:
  bool lockCurrent(bool* locked, std::string* why);
  bool reopen(std::string* why);
  bool startAgain(bool* locked);

  std::string folderPath;
  std::string fileName;
  std::string filePath;
  uint64_t limit = 0;
  logos::File file;
  logos::FileId fileId;
};

#endif
