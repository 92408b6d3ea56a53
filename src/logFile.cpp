#include "logFile.h"

#include <cstring>

namespace {

uint64_t roundUpToStep(uint64_t size) {
  uint64_t step = SharedLogFile::growthStep;
  return (size + step - 1) / step * step;
}

// The lock of the shared record, held for the life of the guard.
class SharedLock {
 public:
  explicit SharedLock(logos::Shared* shared) : shared(shared) { holderDied = logos::lock(shared); }
  ~SharedLock() { logos::unlock(shared); }
  bool holderDied;

 private:
  logos::Shared* shared;
};

}  // namespace

bool SharedLogFile::open(const std::string& path) {
  close();
  bool alone = false;
  if (!logos::attachShared(path + ".lock", &shared, &alone)) return false;
  LogSharedState* state = shared.state;
  if (alone) {
    std::memset(state, 0, sizeof *state);
    state->generation = 1;
    logos::initialiseLock(&shared);
    state->magic = logSharedMagic;
    logos::shareRecord(&shared);
  }
  filePath = path;
  owner = logos::processId();
  bool opened = false;
  if (state->magic == logSharedMagic) {
    SharedLock held(&shared);
    state->attached++;
    opened = openCurrentFile();
  }
  if (!opened) {
    bool last = logos::lastToDetach(&shared);
    logos::detachShared(&shared, last);
    filePath.clear();
  }
  return opened;
}

// Opens the file the shared record describes; with the lock held.
bool SharedLogFile::openCurrentFile() {
  logos::closeFile(&file);
  if (!logos::openFile(filePath, &file)) return false;
  generation = shared.state->generation;
  if (!shared.state->measured) findEndOfText();
  return true;
}

// The text ends after its last non-zero byte: a writer that died left the
// rest of its last step as zeros. With the lock held.
void SharedLogFile::findEndOfText() {
  LogSharedState* state = shared.state;
  uint64_t size = logos::fileSize(file);
  uint64_t end = 0;
  if (size > 0 && logos::growAndMap(&file, size)) {
    end = size;
    while (end > 0 && file.view[end - 1] == '\0') --end;
  } else {
    size = 0;
  }
  state->end = end;
  state->capacity = size;
  state->measured = 1;
}

// Another writer rotated the log: leave the renamed file (cutting its tail if
// this is the last writer mapping it) and open the new one. With the lock held.
bool SharedLogFile::followCurrentFile() {
  if (generation == shared.state->generation) return true;
  if (shared.state->generation == generation + 1)
    logos::truncateFile(&file, shared.state->previousEnd);
  return openCurrentFile();
}

// Grows the file, or this writer's view of it, so that n more bytes fit.
bool SharedLogFile::makeRoom(uint64_t n) {
  LogSharedState* state = shared.state;
  uint64_t needed = state->end + n;
  if (needed > state->capacity) {
    uint64_t grown = roundUpToStep(needed);
    if (!logos::growAndMap(&file, grown)) return false;
    state->capacity = grown;
  } else if (needed > file.viewSize) {
    if (!logos::growAndMap(&file, state->capacity)) return false;
  }
  return true;
}

bool SharedLogFile::append(const char* bytes, size_t n) {
  if (!isOpen()) return false;
  SharedLock held(&shared);
  if (held.holderDied) findEndOfText();
  if (!followCurrentFile()) return false;
  LogSharedState* state = shared.state;
  if (limit != 0 && state->end > 0 && state->end + n > limit) rotate();
  if (!makeRoom(n)) return false;
  std::memcpy(file.view + state->end, bytes, n);
  state->end += n;
  return true;
}

// Cuts the full file to its text, renames it aside and starts a new one.
// With the lock held.
void SharedLogFile::rotate() {
  LogSharedState* state = shared.state;
  uint64_t end = state->end;
  logos::truncateFile(&file, end);
  if (!logos::replaceFile(filePath, filePath + ".1")) return;
  state->previousEnd = end;
  state->generation++;
  state->end = 0;
  state->capacity = 0;
  state->measured = 0;
  openCurrentFile();
}

void SharedLogFile::close() {
  if (!isOpen()) return;
  // A forked child that exits shares its parent's lock: it only lets go of
  // its own mappings, or it could cut the file under the parent.
  if (owner != logos::processId()) {
    logos::closeFile(&file);
    logos::detachShared(&shared, false);
    filePath.clear();
    return;
  }
  {
    SharedLock held(&shared);
    shared.state->attached--;
  }
  bool last = logos::lastToDetach(&shared);
  if (last && followCurrentFile()) logos::truncateFile(&file, shared.state->end);
  logos::closeFile(&file);
  logos::detachShared(&shared, last);
  filePath.clear();
}
