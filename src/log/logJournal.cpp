/*
 * Finds the journals that dead writers left beside the log and appends to the log whatever text
 * their headers mark as written but not flushed, then removes them. replayDeadJournals filters the
 * names in the log's folder, opens each dead journal and lets replay check the header before
 * readJournalRing copies bytes out of the ring. createLogJournal makes the files this replay later
 * recognises, so its naming and isJournalName must agree.
 */
#include "log/logJournal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

const char* const journalSuffix = ".journal";

// "<log name>.<digits>[-<digits>].journal": the names journals are given.
bool isJournalName(const std::string& name, const std::string& logName) {
  // For a short name `end` wraps around, but the length test below returns before it is used. With
  // log "Quill.err", "Quill.err.12-1.journal" gives start 10, end 14 and middle "12-1".
  size_t start = logName.size() + 1, end = name.size() - std::strlen(journalSuffix);
  if (name.size() <= logName.size() + 1 + std::strlen(journalSuffix) || name.compare(0, start, logName + ".") != 0)
    return false;
  std::string middle = name.substr(start, end - start);
  size_t dash = middle.find('-');
  auto digits = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit((unsigned char)c); });
  };
  return dash == std::string::npos ? digits(middle) : digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

// Decides the file's fate in replayDeadJournals: notAJournal stays on disk, the other two are
// removed, and unsound is also reported.
enum class Replay { notAJournal, replayed, unsound };

// Writes out what the dead writer's header says is not in the log yet. A
// header whose ring or positions the file cannot hold is unsound: nothing
// is read, so that a journal costs at most its own size.
Replay replay(SharedLogFile* log, const logos::Journal& dead) {
  LogJournalHeader header;
  uint64_t fileSize = 0;
  if (!logos::readJournal(dead, 0, reinterpret_cast<char*>(&header), sizeof header) ||
      header.magic != logJournalMagic || !logos::sizeOf(dead.file, &fileSize))
    return Replay::notAJournal;
  uint32_t capacity = header.capacity;
  uint64_t start = header.flushed, end = header.written;
  // The order matters: each unsigned subtraction comes after the test that keeps it from wrapping.
  // readJournalRing's mask needs the power of two.
  bool sound = capacity != 0 && (capacity & (capacity - 1)) == 0 && fileSize >= logJournalHeaderSize &&
               capacity <= fileSize - logJournalHeaderSize && end >= start && end - start <= capacity;
  if (!sound) return Replay::unsound;
  if (end == start) return Replay::replayed;
  std::vector<char> text((size_t)(end - start));
  if (!readJournalRing(dead, capacity, start, end, text.data())) return Replay::replayed;
  blankNulBytes(text.data(), text.size());
  size_t landed = 0;
  // With flushed 100, pendingEnd 160 and written 200, up to 60 bytes may already be in the log; if
  // bytesFound returns 60, only the last 40 are appended.
  if (header.pendingEnd > start && header.pendingEnd <= end)
    landed = log->bytesFound({header.pendingDevice, header.pendingIndex}, header.pendingOffset, text.data(),
                             (size_t)(header.pendingEnd - start));
  LogText rest;
  rest.first = text.data() + landed;
  rest.firstSize = text.size() - landed;
  std::string why;
  if (rest.size() > 0) log->append(rest, nullptr, &why);
  return Replay::replayed;
}

}  // namespace

bool createLogJournal(const SharedLogFile& log, uint32_t capacity, logos::Journal* journal, std::string* path) {
  std::string stem = log.path() + "." + std::to_string(logos::processId());
  // A name already taken (by a journal not replayed yet, or by anything at
  // all) is left as it is.
  for (int attempt = 0; attempt < 8; ++attempt) {
    *path = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + journalSuffix;
    if (!logos::createJournal(*path, logJournalHeaderSize + capacity, journal)) continue;
    LogJournalHeader* header = reinterpret_cast<LogJournalHeader*>(journal->view);
    header->capacity = capacity;
    // Until this is set, replay takes the file for notAJournal and leaves it in place.
    header->magic = logJournalMagic;
    return true;
  }
  path->clear();
  return false;
}

bool readJournalRing(const logos::Journal& journal, uint32_t capacity, uint64_t start, uint64_t end, char* into) {
  size_t n = (size_t)(end - start);
  size_t at = (size_t)(start & (capacity - 1));
  // The range may wrap: capacity 16, start 13, end 19 reads 3 bytes at offset 13, then 3 from the
  // ring's start.
  size_t first = std::min(n, (size_t)capacity - at);
  return logos::readJournal(journal, logJournalHeaderSize + at, into, first) &&
         (first == n || logos::readJournal(journal, logJournalHeaderSize, into + first, n - first));
}

void replayDeadJournals(SharedLogFile* log, void (*report)(const std::string& message)) {
  for (const std::string& name : logos::namesIn(log->folder(), log->name() + ".", journalSuffix)) {
    if (!isJournalName(name, log->name())) continue;
    std::string path = log->folder() + logos::pathSeparator() + name;
    logos::Journal dead;
    if (!logos::openDeadJournal(path, &dead)) continue;
    logos::FileId id;
    Replay outcome = replay(log, dead);
    // Identified while still open, so that removeIfSame can tell this file from another that has
    // since taken its path.
    bool ours = outcome != Replay::notAJournal && logos::identify(dead.file, &id);
    logos::closeJournal(&dead);
    // Removed, so that the next process does not report it again.
    if (ours && logos::removeIfSame(path, id) && outcome == Replay::unsound)
      report("The journal " + path + " of the diagnostic log is not sound: it was removed unreplayed\n");
  }
}

void blankNulBytes(char* text, size_t n) {
  for (char* at = text; (at = static_cast<char*>(std::memchr(at, '\0', (size_t)(text + n - at)))) != nullptr;)
    *at++ = ' ';
}
