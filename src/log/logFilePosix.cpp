// The diagnostic log on POSIX systems: files opened with O_NOFOLLOW and
// checked with fstat, appends with O_APPEND, flock for the lock (the system
// gives it back when its holder dies, and it tells a live journal from a
// dead one), journals mapped with mmap(MAP_SHARED), a SIGBUS handler for
// journals cut short, pthreads.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/logFileSystem.h"

namespace logos {

namespace {

int descriptor(const File& file) { return (int)file.handle; }

// Reads errno, so it must come straight after the failed call. EINTR means a signal arrived before
// any byte moved, and the same call can simply be made again.
bool retryable(ssize_t rc) { return rc < 0 && errno == EINTR; }

// On failure errno is the last flock's, which lockLog reads to tell a lock held elsewhere from a
// real error.
int flockRetrying(int fd, int operation) {
  int rc;
  do rc = flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Why what `info` describes is not this user's alone, or "" when it is.
std::string ownerRefusal(const struct stat& info) {
  if (info.st_uid != geteuid()) return "it belongs to another user";
  // Mode 0644 passes; 0664 has the group's write bit (0664 & 0022 is 0020) and is refused.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to it";
  return "";
}

// Why the file open at `fd` is not one the log may use, or "" when it is.
std::string refusalOf(int fd) {
  // Asks the open descriptor rather than the path, so the answer holds for the very file that will
  // be used, whatever is put at the path meanwhile.
  struct stat info;
  if (fstat(fd, &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  return ownerRefusal(info);
}

// Opens `path` without following a link, and without waiting for a FIFO's
// other end; refuses what the log may not use.
int openChecked(const std::string& path, int flags, mode_t mode, std::string* why) {
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    // Kept before lstat, which may overwrite errno. The lstat only picks a clearer message, since
    // O_NOFOLLOW has already refused the link.
    int error = errno;
    struct stat info;
    bool link = lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    *why = link ? "it is a symbolic link"
           : (error == ENXIO || error == EISDIR) ? "it is not a regular file"
                                                 : std::strerror(error);
    return -1;
  }
  std::string refusal = refusalOf(fd);
  if (!refusal.empty()) {
    ::close(fd);
    *why = refusal;
    return -1;
  }
  // O_NONBLOCK was for the open alone: a FIFO opened for writing with no reader fails at once with
  // ENXIO instead of hanging.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Both numbers are needed: an inode number is unique only within its device.
FileId idOf(const struct stat& info) {
  FileId id;
  id.device = (uint64_t)info.st_dev;
  id.index = (uint64_t)info.st_ino;
  return id;
}

// ---- the guard of journals' views ------------------------------------------

struct GuardedView {
  // Null marks a free slot. The fields are atomic because the signal handler may read them at any
  // moment, on whichever thread faulted.
  std::atomic<char*> begin{nullptr};
  std::atomic<size_t> size{0};
  std::atomic<std::atomic<uint32_t>*> flags{nullptr};
  std::atomic<uint32_t> flag{0};
};
const int guardedViews = 8;
GuardedView guarded[guardedViews];
struct sigaction previousBusAction;
bool handlerInstalled = false;

// A fault in a guarded view: the file behind it was cut short. The view
// becomes blank memory, so that the faulting copy ends there harmlessly.
// Any other fault goes to the handler that was there before.
void onBusError(int signal, siginfo_t* info, void* context) {
  char* at = static_cast<char*>(info->si_addr);
  for (GuardedView& view : guarded) {
    char* begin = view.begin.load();
    size_t size = view.size.load();
    // The range is half open: an address equal to begin + size is already outside the view.
    if (begin == nullptr || at < begin || at >= begin + size) continue;
    std::atomic<uint32_t>* flags = view.flags.load();
    // Set before the view is replaced, so the owner can learn that its bytes no longer reach the
    // file. The or keeps flags already raised by others.
    if (flags != nullptr) flags->fetch_or(view.flag.load());
    // MAP_FIXED puts the blank pages at the same addresses, so pointers into the view stay valid.
    // Returning runs the faulting instruction again, which now succeeds. If the mapping fails, the
    // fault goes on to the previous handler.
    if (mmap(begin, size, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
      return;
  }
  // The two handler fields may share storage, so SA_SIGINFO has to be looked at first to know
  // which one is meant.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    // The default action: the faulting access runs again and kills.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
  }
}

// With a null new action sigaction only reports the current one and changes nothing.
bool ourHandlerIsInstalled() {
  struct sigaction current;
  return sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
         current.sa_sigaction == onBusError;
}

// Built in place inside Event's raw storage. The flag is read and changed only with the mutex
// held, and it is what makes a set() that comes before the wait() count.
struct EventState {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  bool isSet;
};
static_assert(sizeof(EventState) <= 128, "the event fits its storage");
static_assert(sizeof(pthread_mutex_t) <= 64, "the mutex fits its storage");

}  // namespace

std::string defaultLogFolder() {
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored. With HOME=/home/u and no usable XDG_STATE_HOME the
  // result is /home/u/.local/state/QuillServer; with neither it is empty, which makeFolders
  // refuses.
  if (xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    state = std::string(home) + "/.local/state";
  }
  return state + "/QuillServer";
}

char pathSeparator() { return '/'; }

bool makeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  // The search starts at 1 to skip the root's slash. For "/a/b" the prefixes are "/a" and then,
  // when no slash is left, the whole "/a/b".
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string prefix = folder.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also what mkdir says of a plain file with that name, so the end result is checked.
  return folderExists(folder);
}

bool folderExists(const std::string& folder) {
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// stat follows links, here and in folderExists: a link to a folder is accepted, and the owner and
// mode judged are those of the folder it leads to.
std::string folderRefusal(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  return ownerRefusal(info);
}

std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The length test keeps prefix and suffix from sharing characters: with "ab" and "bc", the
    // name "abc" does not match. Names come in the directory's order, unsorted.
    if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool openLog(const std::string& path, File* file, std::string* why) {
  // O_APPEND makes each write land at the file's current end, even when a writer goes on without
  // the lock. The mode counts only when the file is created here.
  int fd = openChecked(path, O_WRONLY | O_APPEND | O_CREAT, 0600, why);
  // The old handle is overwritten, not closed: the caller closes it first, as
  // SharedLogFile::reopen does. On failure it becomes -1, as closeFile leaves it.
  file->handle = fd;
  return fd >= 0;
}

bool openToRead(const std::string& path, File* file) {
  std::string why;
  int fd = openChecked(path, O_RDONLY, 0, &why);
  file->handle = fd;
  return fd >= 0;
}

// Names the file held open, even after it was renamed or removed. SharedLogFile::lockCurrent
// compares this with identifyPath to notice that the path now leads elsewhere.
bool identify(const File& file, FileId* id) {
  struct stat info;
  if (!file.isOpen() || fstat(descriptor(file), &info) != 0) return false;
  *id = idOf(info);
  return true;
}

bool identifyPath(const std::string& path, FileId* id) {
  struct stat info;
  // lstat, so a link put at the path has its own identity and does not pass for the file it points
  // to.
  if (lstat(path.c_str(), &info) != 0) return false;
  *id = idOf(info);
  return true;
}

bool sizeOf(const File& file, uint64_t* size) {
  struct stat info;
  if (!file.isOpen() || fstat(descriptor(file), &info) != 0) return false;
  *size = (uint64_t)info.st_size;
  return true;
}

bool appendBytes(File* file, const char* first, size_t firstSize, const char* second, size_t secondSize) {
  struct iovec pieces[2] = {{const_cast<char*>(first), firstSize}, {const_cast<char*>(second), secondSize}};
  // Empty text makes no system call and counts as written.
  int count = secondSize > 0 ? 2 : firstSize > 0 ? 1 : 0;
  struct iovec* next = pieces;
  while (count > 0) {
    ssize_t n = writev(descriptor(*file), next, count);
    if (retryable(n)) continue;
    // Zero is a failure too: going on after no progress could loop forever.
    if (n <= 0) return false;
    // A short write: the rest follows.
    while (count > 0 && (size_t)n >= next->iov_len) {
      // With pieces of 10 and 5 bytes and 12 written, the first piece is passed over, n drops to
      // 2, and the next write starts 2 bytes into the second piece with 3 left.
      n -= (ssize_t)next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + n;
      next->iov_len -= (size_t)n;
    }
  }
  return true;
}

// All or nothing: reaching the file's end early is false, though `into` may then be partly filled.
bool readAt(const File& file, uint64_t offset, char* into, size_t n) {
  while (n > 0) {
    ssize_t got = pread(descriptor(file), into, n, (off_t)offset);
    if (retryable(got)) continue;
    if (got <= 0) return false;
    into += got;
    offset += (uint64_t)got;
    n -= (size_t)got;
  }
  return true;
}

// Keeps the descriptor, and with it the lock; with O_APPEND the next write starts at offset 0.
bool empty(File* file) { return file->isOpen() && ftruncate(descriptor(*file), 0) == 0; }

void closeFile(File* file) {
  if (file->isOpen()) ::close(descriptor(*file));
  // Makes a second close harmless: the system may have given the old number to another file by
  // then.
  file->handle = -1;
}

// flock has no time limit of its own, so the lock is tried about every millisecond. It is tried at
// least once, even with 0 milliseconds.
bool lockLog(File* file, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (flockRetrying(descriptor(*file), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    sleepMilliseconds(1);
  }
}

void unlockLog(File* file) { flockRetrying(descriptor(*file), LOCK_UN); }

bool isOwnRegularFile(const std::string& path, FileId* id) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) return false;
  *id = idOf(info);
  return true;
}

bool removeIfSame(const std::string& path, const FileId& id) {
  FileId named;
  return identifyPath(path, &named) && named == id && unlink(path.c_str()) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only errors saying that the flag or the call is unsupported go on to the fallback; a name
  // already taken (EEXIST) ends here as false.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // Where the system cannot refuse to replace, the name is looked at first.
  FileId there;
  return !identifyPath(to, &there) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool createJournal(const std::string& path, size_t size, Journal* journal) {
  // O_EXCL fails on an existing path, so another journal is never taken over, and the unlink below
  // can only concern the file made here.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Held for the life of the process: a replay takes only unheld journals.
  // The room is taken now, so that a full disk fails here rather than
  // faulting a copy later.
  void* view = MAP_FAILED;
  // Unlike most calls, posix_fallocate returns its error instead of setting errno; 0 is success.
  if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 && posix_fallocate(fd, 0, (off_t)size) == 0)
    view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    unlink(path.c_str());
    ::close(fd);
    return false;
  }
  // The mapping would outlive the descriptor, but the lock would not, so the descriptor is kept.
  journal->file.handle = fd;
  journal->view = static_cast<char*>(view);
  journal->size = size;
  return true;
}

bool openDeadJournal(const std::string& path, Journal* journal) {
  std::string why;
  int fd = openChecked(path, O_RDONLY, 0, &why);
  if (fd < 0) return false;
  if (flockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {  // its writer lives
    ::close(fd);
    return false;
  }
  // The lock stays with the journal until closeJournal, so two processes cannot replay the same
  // one at once.
  journal->file.handle = fd;
  return true;
}

bool readJournal(const Journal& journal, uint64_t offset, char* into, size_t n) {
  // Reads through the descriptor, not a view: a journal cut short gives false rather than a fault,
  // and openDeadJournal maps no view anyway.
  return readAt(journal.file, offset, into, n);
}

// A guarded view should be unguarded before this: its slot holds only addresses, and whatever is
// mapped there later would be taken for the journal.
void closeJournal(Journal* journal) {
  if (journal->view != nullptr) munmap(journal->view, journal->size);
  journal->view = nullptr;
  journal->size = 0;
  closeFile(&journal->file);
}

void prefault(char* begin, size_t n) {
  if (begin == nullptr || n == 0) return;
#ifdef MADV_POPULATE_WRITE
  // One call for the whole range; older kernels refuse it and get the loop.
  if (madvise(begin, n, MADV_POPULATE_WRITE) == 0) return;
#endif
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  // Writing each page's first byte back to itself makes the page present and writable without
  // changing it; volatile keeps the compiler from dropping the store. No other thread may write
  // there meanwhile, or its byte could be undone.
  for (size_t at = 0; at < n; at += page) static_cast<volatile char*>(begin)[at] = begin[at];
}

// Slots are claimed without a lock, so calls to this and to unguardView must not overlap.
void guardView(char* view, size_t size, std::atomic<uint32_t>* flags, uint32_t flag) {
  for (GuardedView& slot : guarded) {
    if (slot.begin.load() != nullptr) continue;
    slot.size.store(size);
    slot.flags.store(flags);
    slot.flag.store(flag);
    // Stored last: a handler that sees a begin also sees the size and flag that belong to it.
    slot.begin.store(view);
    break;
  }
  if (handlerInstalled) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  handlerInstalled = sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

void unguardView(char* view) {
  bool anyLeft = false;
  for (GuardedView& slot : guarded) {
    if (slot.begin.load() == view) slot.begin.store(nullptr);
    anyLeft = anyLeft || slot.begin.load() != nullptr;
  }
  // The handler goes with the last view, unless another took its place.
  if (anyLeft || !handlerInstalled) return;
  // Putting the old action back over someone else's handler would remove theirs. previousBusAction
  // is left filled, since that handler may still pass faults on to onBusError.
  if (ourHandlerIsInstalled()) sigaction(SIGBUS, &previousBusAction, nullptr);
  handlerInstalled = false;
}

bool nativeTextIsUtf8() {
  // Answers for the locale in force at the time of the call.
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

long processId() { return (long)getpid(); }

// Hooks cannot be taken back, and registering them twice runs them twice. The child starts with
// only the thread that forked.
void onFork(void (*prepare)(), void (*parent)(), void (*child)()) { pthread_atfork(prepare, parent, child); }

void sleepMilliseconds(int milliseconds) {
  // 1500 becomes 1 second and 500000000 nanoseconds. An interrupted nanosleep leaves the remaining
  // time in `left`, so signals do not lengthen the sleep.
  struct timespec left = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

namespace {

// Lives on the heap because startThread may return before the new thread has read it.
struct ThreadStart {
  void (*run)(void*);
  void* argument;
};

void* threadMain(void* start) {
  ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  what.run(what.argument);
  return nullptr;
}

}  // namespace

bool startThread(void (*run)(void*), void* argument, Thread* thread) {
  // Faults are the faulting thread's own and cannot be blocked; every other
  // signal is left to the process's other threads.
  sigset_t all, before;
  // A new thread inherits its creator's mask, so the signals are blocked before it is created and
  // the creator's own mask is put back afterwards. Blocking them inside the thread would leave a
  // moment when it could receive one.
  sigfillset(&all);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  ThreadStart* start = new ThreadStart{run, argument};
  pthread_t id;
  bool started = pthread_create(&id, nullptr, threadMain, start) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!started) {
    // threadMain, which otherwise frees it, never ran.
    delete start;
    return false;
  }
  thread->handle = (intptr_t)id;
  return true;
}

void joinThread(Thread* thread) {
  // Zero stands for no thread, so joining twice or without a start does nothing.
  if (thread->handle == 0) return;
  pthread_join((pthread_t)thread->handle, nullptr);
  thread->handle = 0;
}

Event::Event() {
  EventState* state = new (storage) EventState;
  pthread_mutex_init(&state->mutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
#if !defined(__APPLE__)
  // The deadline must be on the clock that wait() reads. The monotonic one keeps a change of the
  // system time from stretching or cutting the wait; Apple's systems lack this call, so both use
  // real time there.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
#endif
  pthread_cond_init(&state->changed, &attributes);
  pthread_condattr_destroy(&attributes);
  state->isSet = false;
}

// No thread may still be waiting on the event here.
Event::~Event() {
  EventState* state = reinterpret_cast<EventState*>(storage);
  pthread_cond_destroy(&state->changed);
  pthread_mutex_destroy(&state->mutex);
}

// The event stays set until a wait() takes it, and several sets before that wait count as one.
void Event::set() {
  EventState* state = reinterpret_cast<EventState*>(storage);
  pthread_mutex_lock(&state->mutex);
  state->isSet = true;
  pthread_cond_signal(&state->changed);
  pthread_mutex_unlock(&state->mutex);
}

// Waits without limit when milliseconds is negative, and takes the event as it returns: true when
// it was set, false when time ran out.
bool Event::wait(int milliseconds) {
  EventState* state = reinterpret_cast<EventState*>(storage);
  struct timespec until;
#if !defined(__APPLE__)
  clock_gettime(CLOCK_MONOTONIC, &until);
#else
  clock_gettime(CLOCK_REALTIME, &until);
#endif
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
  // Keeps the nanoseconds below a second, as the timed wait requires: 990000000 plus 20
  // milliseconds is 1010000000, which becomes one more second and 10000000.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&state->mutex);
  // A condition variable may wake without a signal, so the flag decides, not the wakeup.
  while (!state->isSet) {
    int rc = milliseconds < 0 ? pthread_cond_wait(&state->changed, &state->mutex)
                              : pthread_cond_timedwait(&state->changed, &state->mutex, &until);
    if (rc == ETIMEDOUT) break;
  }
  // Read after the loop even on a timeout, so a set() that arrives just at the deadline is not
  // lost.
  bool wasSet = state->isSet;
  state->isSet = false;
  pthread_mutex_unlock(&state->mutex);
  return wasSet;
}

// A default mutex, not a recursive one: a thread that holds it must not lock it again.
Mutex::Mutex() { pthread_mutex_init(new (storage) pthread_mutex_t, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage)); }
void Mutex::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage)); }
void Mutex::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage)); }

}  // namespace logos
#endif
