#include "log/logFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

size_t LogText::wholeLinesWithin(size_t from, size_t most) const {
  size_t end = std::min(size(), from + most);
  for (size_t i = end; i > from; --i)
    if (at(i - 1) == '\n') return i - from;
  return 0;
}

size_t LogText::lineAt(size_t from) const {
  size_t n = size();
  for (size_t i = from; i < n; ++i)
    if (at(i) == '\n') return i + 1 - from;
  return n - from;
}

LogText LogText::slice(size_t from, size_t n) const {
  LogText piece;
  if (from < firstSize) {
    piece.first = first + from;
    piece.firstSize = std::min(n, firstSize - from);
    piece.second = second;
    piece.secondSize = n - piece.firstSize;
  } else {
    piece.first = second + (from - firstSize);
    piece.firstSize = n;
  }
  return piece;
}

bool SharedLogFile::open(const std::string& folder, const std::string& name, std::string* why) {
  close();
  folderPath = folder;
  fileName = name;
  filePath = folder + logos::pathSeparator() + name;
  if (reopen(why)) return true;
  close();
  return false;
}

// Opens the file at the path, making its folder again if it was removed.
bool SharedLogFile::reopen(std::string* why) {
  logos::closeFile(&file);
  if (!logos::makeFolders(folderPath)) {
    *why = "its folder cannot be made";
    return false;
  }
  if (!logos::openLog(filePath, &file, why)) return false;
  if (logos::identify(file, &fileId)) return true;
  logos::closeFile(&file);
  *why = "it cannot be identified";
  return false;
}

// Takes the lock of the file open and makes sure it is still the one at the
// path: one renamed away, replaced or removed from outside is left for a
// file at the path. Another writer may rotate the log again and again while
// this one waits: it follows for as long as it would wait for the lock, then
// takes the file at the path without it. *locked is false when the lock was
// not had in time.
bool SharedLogFile::lockCurrent(bool* locked, std::string* why) {
  *locked = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMilliseconds);
  for (int unlockedAttempts = 0; unlockedAttempts < 3;) {
    if (!file.isOpen() && !reopen(why)) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    *locked = left.count() > 0 && logos::lockLog(&file, (int)left.count());
    logos::FileId named;
    if (logos::identifyPath(filePath, &named) && named == fileId) return true;
    if (*locked) logos::unlockLog(&file);
    *locked = false;
    logos::closeFile(&file);
    if (left.count() <= 0) ++unlockedAttempts;
  }
  *why = "it keeps being replaced";
  return false;
}

bool SharedLogFile::append(const LogText& text, Progress* progress, std::string* why) {
  bool locked = false;
  if (!lockCurrent(&locked, why)) return false;
  uint64_t size = 0;
  bool written = logos::sizeOf(file, &size);
  bool cannotStartAgain = false;
  // Without the lock (another writer holds it too long) the limit waits.
  for (size_t done = 0; written && done < text.size();) {
    size_t rest = text.size() - done;
    size_t take = rest;
    if (limit != 0 && size + rest > limit && locked) {
      take = size < limit ? text.wholeLinesWithin(done, (size_t)(limit - size)) : 0;
      if (take == 0 && size > 0) {
        if (!cannotStartAgain && startAgain(&locked)) {
          size = 0;
          continue;
        }
        cannotStartAgain = true;  // neither renamed nor emptied: past the limit rather than lost
        take = rest;
      }
      if (take == 0) take = text.lineAt(done);  // a line longer than the limit, alone
    }
    LogText piece = text.slice(done, take);
    if (progress != nullptr) progress->writing(fileId, size, take);
    written = logos::appendBytes(&file, piece.first, piece.firstSize, piece.second, piece.secondSize);
    if (written && progress != nullptr) progress->wrote(take);
    done += take;
    size += take;
  }
  if (locked) logos::unlockLog(&file);
  if (!written) *why = "a write to it failed";
  return written;
}

// Makes room past the limit, with the lock held: renames the full file
// aside, replacing only a regular file of this user there, and starts a new
// one, locked; when something else is at the aside path, which is not the
// log's to delete, empties the full file instead. False when neither works.
bool SharedLogFile::startAgain(bool* locked) {
  std::string aside = filePath + ".1";
  logos::FileId old;
  bool asideFree = !logos::identifyPath(aside, &old) ||
                   (logos::isOwnRegularFile(aside, &old) && logos::removeIfSame(aside, old));
  if (!asideFree || !logos::renameNoReplace(filePath, aside)) return logos::empty(&file);
  logos::File full = file;
  file = logos::File();
  std::string why;
  bool opened = reopen(&why);
  // Writers waiting for the full file's lock find it renamed and follow.
  logos::unlockLog(&full);
  logos::closeFile(&full);
  *locked = opened && logos::lockLog(&file, lockWaitMilliseconds);
  return opened;
}

size_t SharedLogFile::bytesFound(const logos::FileId& id, uint64_t offset, const char* bytes, size_t n) const {
  for (const std::string& candidate : {filePath, filePath + ".1"}) {
    logos::FileId named;
    if (!logos::identifyPath(candidate, &named) || named != id) continue;
    logos::File reading;
    if (!logos::openToRead(candidate, &reading)) return 0;
    uint64_t size = 0;
    size_t there = logos::sizeOf(reading, &size) && size > offset ? (size_t)std::min<uint64_t>(n, size - offset) : 0;
    std::vector<char> held(there);
    size_t same = 0;
    if (there > 0 && logos::readAt(reading, offset, held.data(), there))
      while (same < there && held[same] == bytes[same]) ++same;
    logos::closeFile(&reading);
    return same;
  }
  return 0;
}

void SharedLogFile::close() {
  logos::closeFile(&file);
  folderPath.clear();
  fileName.clear();
  filePath.clear();
}
