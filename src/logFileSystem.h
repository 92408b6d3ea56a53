// What the shared log file needs of the operating system: a file mapped
// read-write and shared, a small shared record with a lock that survives the
// death of its holder, and a way to tell whether other processes are attached.
// Implemented by logFilePosix.cpp and logFileWindows.cpp.
#ifndef QUILL_LOGFILESYSTEM_H
#define QUILL_LOGFILESYSTEM_H

#include <cstdint>
#include <string>

// The record every writer of one log maps from the lock file.
struct LogSharedState {
  uint32_t magic;        // logSharedMagic once initialised
  uint32_t generation;   // advanced by every rotation
  uint64_t end;          // length of the text in the current file
  uint64_t capacity;     // size of the current file: text and zero tail
  uint64_t previousEnd;  // length of the text of the file the last rotation renamed
  uint32_t measured;     // 0 until a writer found `end` in the current file
  uint32_t attached;     // writers attached (where the system cannot tell)
  alignas(16) unsigned char lockStorage[64];
};

const uint32_t logSharedMagic = 0x51554c47;  // "QULG"

namespace logos {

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
// Makes the file at least `size` bytes long (room really reserved, so that a
// full disk fails here rather than at a later write) and maps `size` bytes.
bool growAndMap(File* file, uint64_t size);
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
