// What the diagnostic log needs of the operating system: files opened
// without following links and refused unless they are this user's own,
// appends, a lock with a bounded wait, a journal file mapped shared and held
// by its process alone, a thread with an event to wake it, and a guard that
// makes the journal's truncation from outside harmless. Implemented by
// logFilePosix.cpp and logFileWindows.cpp; free of R.
#ifndef QUILL_LOGFILESYSTEM_H
#define QUILL_LOGFILESYSTEM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logos {

// What makes a file the same file under any name: it changes when a name is
// given to another file.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileId& other) const { return device == other.device && index == other.index; }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

// An open file: a descriptor, or a handle on Windows.
struct File {
  intptr_t handle = -1;
  bool isOpen() const { return handle != -1; }
};

// A journal: its file and the shared view of the whole of it.
struct Journal {
  File file;
  intptr_t mapping = 0;  // the file mapping object on Windows
  char* view = nullptr;
  size_t size = 0;
};

// The folder the log goes to when nothing overrides it, this user's own:
// %LOCALAPPDATA%\QuillServer on Windows, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/QuillServer; "" when unknown.
std::string defaultLogFolder();
char pathSeparator();
// Makes `folder` and its missing parents, closed to other users.
bool makeFolders(const std::string& folder);
bool folderExists(const std::string& folder);
// Why `folder` may not hold this user's private files, or "" when it may:
// it must be a folder of this user that no one else may write to.
std::string folderRefusal(const std::string& folder);
// The names in `folder` that start with `prefix` and end with `suffix`.
std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix, const std::string& suffix);

// Opens the log at `path` for appending, creating it closed to other users
// (0600). Refuses, with the reason in *why, a symbolic link, anything but a
// regular file, a file of another user and one that others may write.
bool openLog(const std::string& path, File* file, std::string* why);
// Opens a file of this user at `path` for reading, by the same rules.
bool openToRead(const std::string& path, File* file);
bool identify(const File& file, FileId* id);
// The file the name `path` itself stands for (a link is not followed);
// false when nothing is there.
bool identifyPath(const std::string& path, FileId* id);
bool sizeOf(const File& file, uint64_t* size);
// Appends the bytes of both pieces at the end of the file, in one write
// where the system allows.
bool appendBytes(File* file, const char* first, size_t firstSize, const char* second, size_t secondSize);
// Reads exactly n bytes at `offset`.
bool readAt(const File& file, uint64_t offset, char* into, size_t n);
// Cuts the file to nothing.
bool empty(File* file);
void closeFile(File* file);

// Takes the log's lock, waiting at most `milliseconds`; the system gives it
// back when its holder dies.
bool lockLog(File* file, int milliseconds);
void unlockLog(File* file);

// Whether `path` names a regular file of this user, which the log may
// replace; *id is that file.
bool isOwnRegularFile(const std::string& path, FileId* id);
// Deletes `path` only while it still names the file `id`.
bool removeIfSame(const std::string& path, const FileId& id);
// Renames `from` to `to`, never replacing what is at `to`.
bool renameNoReplace(const std::string& from, const std::string& to);
// Renames `from` to `to`, replacing what is at `to`: a link there is
// itself replaced, its target never touched.
bool renameReplacing(const std::string& from, const std::string& to);

// Creates a journal of `size` bytes at `path`, a new file closed to other
// users, mapped read-write and held so that another process can tell that
// its writer lives (see openDeadJournal).
bool createJournal(const std::string& path, size_t size, Journal* journal);
// Opens the journal at `path` for replaying when its writer is gone: a
// regular file of this user that no live process holds. False otherwise.
bool openDeadJournal(const std::string& path, Journal* journal);
// Reads n bytes of the journal at `offset`, from the file where it may be
// cut short from outside (so that nothing faults), else from its view.
bool readJournal(const Journal& journal, uint64_t offset, char* into, size_t n);
void closeJournal(Journal* journal);
// Makes the pages of the view resident and writable now, so that the lines
// copied there later take no page fault.
void prefault(char* begin, size_t n);

// A journal's view that another process cuts short (truncates) would fault
// the writer copying a line into it. While guarded, such a fault replaces
// the view with blank memory, sets `flag` in *flags and lets the copy
// finish, so that the process lives on and the log can start a new journal.
// A few views can be guarded at once; where mapped files cannot be cut
// this does nothing.
void guardView(char* view, size_t size, std::atomic<uint32_t>* flags, uint32_t flag);
void unguardView(char* view);

// Whether the process's native text (the ANSI code page on Windows) is UTF-8.
bool nativeTextIsUtf8();
long processId();
// Calls the three functions around every fork() of the process (never on
// Windows, which has no fork).
void onFork(void (*prepare)(), void (*parent)(), void (*child)());
void sleepMilliseconds(int milliseconds);

// A thread that runs `run(argument)` with every signal blocked, so that the
// process's signals still reach R's thread.
struct Thread {
  intptr_t handle = 0;
};
bool startThread(void (*run)(void*), void* argument, Thread* thread);
void joinThread(Thread* thread);

// An event one thread sets and another waits for; each wait consumes it.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void set();
  // True when set within `milliseconds` (-1: for as long as it takes).
  bool wait(int milliseconds);

 private:
  alignas(16) unsigned char storage[128];
};

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  alignas(16) unsigned char storage[64];
};

class MutexHeld {
 public:
  explicit MutexHeld(Mutex* mutex) : mutex(mutex) { mutex->lock(); }
  ~MutexHeld() { mutex->unlock(); }
  MutexHeld(const MutexHeld&) = delete;
  MutexHeld& operator=(const MutexHeld&) = delete;

 private:
  Mutex* mutex;
};

}  // namespace logos

#endif
