#include "log/logFile.h"

#include <cstring>

namespace {

uint64_t roundUpToStep(uint64_t size) {
  uint64_t step = SharedLogFile::growthStep;
  return (size + step - 1) / step * step;
}

// The lock of the shared record, held for the life of the guard. A holder
// that died needs no repair: each step taken under the lock leaves the
// record describing a usable file.
class SharedLock {
 public:
  explicit SharedLock(logos::Shared* shared) : shared(shared) { logos::lock(shared); }
  ~SharedLock() { logos::unlock(shared); }

 private:
  logos::Shared* shared;
};

}  // namespace

bool SharedLogFile::open(const std::string& path) {
  close();
  bool alone = false;
  if (!logos::attachShared(path + ".lock", &shared, &alone)) return false;
  LogSharedState* state = shared.state;
  // A record left behind by writers still counted as attached: one of them
  // died, perhaps between reserving a line and copying it.
  bool writerDied = false;
  if (alone) {
    writerDied = state->magic == logSharedMagic && state->attached > 0;
    std::memset(static_cast<void*>(state), 0, sizeof *state);
    state->position.store(logPosition(1, 0));
    logos::initialiseLock(&shared);
    state->magic = logSharedMagic;
  }
  filePath = path;
  owner = logos::processId();
  bool opened = false;
  if (state->magic == logSharedMagic) {
    SharedLock held(&shared);
    state->attached++;
    opened = openCurrentFile();
    if (opened && alone) {
      findEndOfText();
      if (writerDied) blankHoles();
    }
  }
  if (alone) logos::shareRecord(&shared);
  if (!opened) {
    bool last = logos::lastToDetach(&shared);
    logos::detachShared(&shared, last);
    filePath.clear();
  }
  return opened;
}

uint64_t SharedLogFile::reservedLength() const { return logLengthOf(shared.state->position.load()); }

// Opens the file the shared record describes; with the lock held.
bool SharedLogFile::openCurrentFile() {
  logos::closeFile(&file);
  generation = logGenerationOf(shared.state->position.load());
  return logos::openFile(filePath, &file);
}

// The text ends after its last non-zero byte: a writer that died left the
// rest of its last step as zeros. Only while no one else is attached.
void SharedLogFile::findEndOfText() {
  LogSharedState* state = shared.state;
  uint64_t size = logos::fileSize(file);
  uint64_t end = 0;
  if (size > 0 && logos::growAndMap(&file, size)) {
    end = size;
    while (end > 0 && file.view[end - 1] == '\0') --end;
    logos::prefault(&file, end);
  } else {
    size = 0;
  }
  state->position.store(logPosition(generation, end));
  state->capacity = size;
}

// Each run of zeros a dead writer left amid the text becomes blanks ending
// in a line end. Only while no one else is attached: a live writer's
// reservation is zeros too until its copy lands.
void SharedLogFile::blankHoles() {
  uint64_t end = reservedLength();
  if (end > file.viewSize && !logos::growAndMap(&file, shared.state->capacity)) return;
  char* text = file.view;
  char* stop = text + end;
  for (char* hole = text; (hole = static_cast<char*>(std::memchr(hole, '\0', (size_t)(stop - hole)))) != nullptr;) {
    while (hole < stop && *hole == '\0') *hole++ = ' ';
    hole[-1] = '\n';
  }
}

// Another writer rotated the log: leave the renamed file (cutting its tail if
// this is the last writer mapping it) and open the new one. With the lock held.
bool SharedLogFile::followCurrentFile() {
  uint32_t current = logGenerationOf(shared.state->position.load());
  if (generation == current) return true;
  if (current == ((generation + 1) & logGenerationMask)) logos::truncateFile(&file, shared.state->previousEnd);
  return openCurrentFile();
}

// Grows the file, or this writer's view of it, so that it holds `needed`
// bytes, its new pages made resident. With the lock held.
bool SharedLogFile::makeRoom(uint64_t needed) {
  LogSharedState* state = shared.state;
  if (needed > state->capacity) {
    uint64_t grown = roundUpToStep(needed);
    if (!logos::growAndMap(&file, grown)) return false;
    state->capacity = grown;
  } else if (needed > file.viewSize) {
    if (!logos::growAndMap(&file, state->capacity)) return false;
  } else {
    return true;
  }
  logos::prefault(&file, reservedLength());
  return true;
}

// What a reservation that failed waits for: the current file, a rotation
// (or, when the file cannot be renamed, leave to pass the limit) and room.
// With the lock held.
bool SharedLogFile::makeWay(size_t n, bool* pastLimit) {
  if (!followCurrentFile()) return false;
  uint64_t length = reservedLength();
  if (!*pastLimit && limit != 0 && length > 0 && length + n > limit) {
    if (!rotate())
      *pastLimit = true;
    else if (!openCurrentFile())
      return false;
  }
  return makeRoom(reservedLength() + n);
}

// The way past a reservation that failed, with the lock; then tries again.
char* SharedLogFile::reserveMakingWay(size_t n) {
  if (!isOpen()) return nullptr;
  bool pastLimit = false;
  for (;;) {
    {
      SharedLock held(&shared);
      if (!makeWay(n, &pastLimit)) return nullptr;
    }
    uint64_t start = 0;
    if (tryReserve(n, pastLimit, &start)) return file.view + start;
  }
}

// Renames the full file aside and starts the next generation; false when
// the file cannot be renamed. Closing the generation hands back its final
// length: copies still in flight land below it, so the renamed file is cut
// there. With the lock held.
bool SharedLogFile::rotate() {
  if (!logos::replaceFile(filePath, filePath + ".1")) return false;
  LogSharedState* state = shared.state;
  uint64_t closed = state->position.exchange(logPosition(generation + 1, 0));
  state->previousEnd = logLengthOf(closed);
  state->capacity = 0;
  logos::truncateFile(&file, state->previousEnd);
  return true;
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
  if (last && followCurrentFile()) {
    if (shared.state->attached != 0) blankHoles();  // someone died without closing
    logos::truncateFile(&file, reservedLength());
  }
  logos::closeFile(&file);
  logos::detachShared(&shared, last);
  filePath.clear();
}
