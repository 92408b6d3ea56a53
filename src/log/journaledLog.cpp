#include "log/journaledLog.h"

namespace {

// The process's open logs, which the child of a fork lets go of.
JournaledLog* openLogs = nullptr;

logos::Mutex& openLogsLock() {
  static logos::Mutex* lock = new logos::Mutex;  // never destroyed: a fork may come at exit
  return *lock;
}

}  // namespace

bool JournaledLog::open(const std::string& folder, const std::string& name, bool journaled, std::string* why) {
  close();
  {
    logos::MutexHeld held(&consumer);
    if (!file.open(folder, name, why)) return false;
    file.setLimit(limit);
    replayDeadJournals(&file, reporter);
  }
  listForFork(true);
  if (!journaled) return true;
  logos::MutexHeld held(&consumer);
  if (!makeJournal()) return true;
  stopping.store(false);
  flusherIdle.store(false);
  flusherRunning = logos::startThread(flusherMain, this, &flusher);
  if (!flusherRunning) dropJournal();
  return true;
}

// With `consumer` held.
bool JournaledLog::makeJournal() {
  std::string path;
  if (!createLogJournal(file, ringBytes, &journal, &path)) return false;
  if (!logos::identify(journal.file, &journalId)) {
    logos::closeJournal(&journal);
    return false;
  }
  journalFile = path;
  logos::prefault(journal.view, journal.size);
  header = reinterpret_cast<LogJournalHeader*>(journal.view);
  capacity = ringBytes;
  writtenHere = 0;
  flushedSeen = 0;
  urgedAt = ~uint64_t(0);
  written.store(0);
  flushed.store(0);
  outgoing.resize(capacity);
  logos::guardView(journal.view, journal.size, &attention, journalCut);
  ring = journal.view + logJournalHeaderSize;
  return true;
}

// Lets the journal go and removes its file, if it is still the one at its
// name. With `consumer` held.
void JournaledLog::dropJournal() {
  if (journal.view == nullptr) return;
  ring = nullptr;
  header = nullptr;
  capacity = 0;
  logos::unguardView(journal.view);
  logos::closeJournal(&journal);
  logos::removeIfSame(journalFile, journalId);
  journalFile.clear();
}

// A journal cut short, removed or replaced from outside is left for a new
// one: the lines a cut one held are lost, a removed one's are written out.
void JournaledLog::renewJournal(bool cut) {
  std::string old;
  {
    logos::MutexHeld held(&consumer);
    old = journalFile;
    if (cut)
      flushed.store(written.load());
    else
      writeOut();
    dropJournal();
    makeJournal();
  }
  if (cut)
    reporter("The journal " + old + " of the diagnostic log was cut short from outside: lines it held are lost\n");
}

bool JournaledLog::attend() {
  uint32_t bits = attention.exchange(0);
  if ((bits & logFailed) != 0) {
    std::string message;
    {
      logos::MutexHeld held(&consumer);
      message.swap(failure);
    }
    reporter(message);
    return false;
  }
  if ((bits & (journalCut | journalGone)) != 0) renewJournal((bits & journalCut) != 0);
  return true;
}

bool JournaledLog::appendSlowly(std::initializer_list<LogPiece> pieces, size_t n) {
  if (!isOpen()) return false;
  if (attention.load() != 0 && !attend()) return false;
  if (n <= capacity / 2) {
    if (copyIntoJournal(pieces, n)) return true;
    {
      // The ring is full: the flusher is behind.
      logos::MutexHeld held(&consumer);
      writeOut();
    }
    if (attention.load() != 0 && !attend()) return false;
    if (copyIntoJournal(pieces, n)) return true;
  }
  return appendDirectly(pieces, n);
}

bool JournaledLog::appendDirectly(std::initializer_list<LogPiece> pieces, size_t n) {
  std::string line;
  line.reserve(n);
  for (const LogPiece& piece : pieces) line.append(piece.bytes, piece.size);
  blankNulBytes(&line[0], n);
  LogText text;
  text.first = line.data();
  text.firstSize = n;
  std::string why;
  {
    logos::MutexHeld held(&consumer);
    if (ring != nullptr) writeOut();  // the lines before it go first
    if (file.append(text, nullptr, &why)) return true;
  }
  reporter("Cannot write the diagnostic log " + path() + ": " + why + "; trace lines are dropped\n");
  return false;
}

bool JournaledLog::flush() {
  if (!isOpen()) return false;
  if (attention.load() != 0 && !attend()) return false;
  {
    logos::MutexHeld held(&consumer);
    if (ring != nullptr) writeOut();
  }
  return attention.load() == 0 || attend();
}

void JournaledLog::setLimit(uint64_t bytes) {
  logos::MutexHeld held(&consumer);
  limit = bytes;
  file.setLimit(bytes);
}

// Writes out what the ring holds. With `consumer` held.
bool JournaledLog::writeOut() {
  uint64_t end = written.load(std::memory_order_acquire), start = flushed.load(std::memory_order_relaxed);
  if (end == start) return true;
  size_t n = (size_t)(end - start);
  bool whole = (attention.load() & journalCut) == 0 &&
               readJournalRing(journal, (uint32_t)capacity, start, end, outgoing.data()) &&
               (attention.load() & journalCut) == 0;
  if (!whole) {
    attention.fetch_or(journalCut);
    flushed.store(end, std::memory_order_release);
    return false;
  }
  blankNulBytes(outgoing.data(), n);
  LogText text;
  text.first = outgoing.data();
  text.firstSize = n;
  std::string why;
  if (file.append(text, this, &why)) return true;
  failure = "Cannot write the diagnostic log " + file.path() + ": " + why + "; trace lines are dropped\n";
  attention.fetch_or(logFailed);
  storeInJournal(&header->pendingEnd, 0);
  storeInJournal(&header->flushed, end);
  flushed.store(end, std::memory_order_release);
  return false;
}

void JournaledLog::writing(const logos::FileId& id, uint64_t offset, uint64_t n) {
  storeInJournal(&header->pendingDevice, id.device);
  storeInJournal(&header->pendingIndex, id.index);
  storeInJournal(&header->pendingOffset, offset);
  storeInJournal(&header->pendingEnd, flushed.load(std::memory_order_relaxed) + n);
}

void JournaledLog::wrote(uint64_t n) {
  uint64_t out = flushed.load(std::memory_order_relaxed) + n;
  storeInJournal(&header->flushed, out);
  storeInJournal(&header->pendingEnd, 0);
  flushed.store(out, std::memory_order_release);
}

// A journal cut short or renamed, removed or replaced from outside is
// noticed here, at each write out. With `consumer` held.
void JournaledLog::checkJournal() {
  uint64_t size = 0;
  logos::FileId named;
  if (!logos::sizeOf(journal.file, &size) || size < journal.size)
    attention.fetch_or(journalCut);
  else if (!logos::identifyPath(journalFile, &named) || named != journalId)
    attention.fetch_or(journalGone);
}

void JournaledLog::flusherMain(void* log) { static_cast<JournaledLog*>(log)->runFlusher(); }

void JournaledLog::runFlusher() {
  while (!stopping.load()) {
    // Idle until a line comes: set before the last look at `written`, which
    // the appender sets before its look at flusherIdle.
    flusherIdle.store(true, std::memory_order_seq_cst);
    if (written.load(std::memory_order_seq_cst) == flushed.load(std::memory_order_acquire) && !stopping.load())
      wake.wait(-1);
    flusherIdle.store(false, std::memory_order_seq_cst);
    if (stopping.load()) break;
    wake.wait(gatherMilliseconds);  // an urge, or the stop, ends the gathering
    logos::MutexHeld held(&consumer);
    if (ring != nullptr) {
      writeOut();
      checkJournal();
    }
  }
}

void JournaledLog::stopFlusher() {
  if (!flusherRunning) return;
  stopping.store(true);
  wake.set();
  logos::joinThread(&flusher);
  flusherRunning = false;
}

void JournaledLog::close() {
  if (!isOpen()) return;
  stopFlusher();
  listForFork(false);
  logos::MutexHeld held(&consumer);
  if (ring != nullptr) writeOut();
  dropJournal();
  file.close();
  attention.store(0);
}

void JournaledLog::listForFork(bool listed) {
  static const bool hooked = (logos::onFork(beforeFork, afterForkInParent, afterForkInChild), true);
  (void)hooked;
  logos::MutexHeld held(&openLogsLock());
  if (listed == isListed) return;
  isListed = listed;
  if (listed) {
    nextOpen = openLogs;
    previousOpen = nullptr;
    if (openLogs != nullptr) openLogs->previousOpen = this;
    openLogs = this;
    return;
  }
  if (previousOpen != nullptr)
    previousOpen->nextOpen = nextOpen;
  else
    openLogs = nextOpen;
  if (nextOpen != nullptr) nextOpen->previousOpen = previousOpen;
  nextOpen = previousOpen = nullptr;
}

// No write out is under way while a process forks.
void JournaledLog::beforeFork() {
  openLogsLock().lock();
  for (JournaledLog* log = openLogs; log != nullptr; log = log->nextOpen) log->consumer.lock();
}

void JournaledLog::afterForkInParent() {
  for (JournaledLog* log = openLogs; log != nullptr; log = log->nextOpen) log->consumer.unlock();
  openLogsLock().unlock();
}

void JournaledLog::afterForkInChild() {
  for (JournaledLog* log = openLogs; log != nullptr; log = log->nextOpen) {
    log->forgetAfterFork();
    log->consumer.unlock();
  }
  openLogsLock().unlock();
}

// In the child: the parent's journal and flusher stay the parent's, the
// child's lines go straight to the file, which is opened again at the next
// line, so that the child's lock is its own.
void JournaledLog::forgetAfterFork() {
  if (journal.view != nullptr) {
    logos::unguardView(journal.view);
    logos::closeJournal(&journal);
  }
  ring = nullptr;
  header = nullptr;
  capacity = 0;
  journalFile.clear();
  writtenHere = 0;
  flushedSeen = 0;
  written.store(0);
  flushed.store(0);
  attention.store(0);
  flusher = logos::Thread();
  flusherRunning = false;
  file.forgetHandle();
}
