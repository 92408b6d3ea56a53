// The shared log file on POSIX systems: mmap(MAP_SHARED) of the file, a
// robust process-shared mutex inside the mapped lock file, and flock on the
// lock file to tell who is attached (shared while attached, exclusive to
// initialise it or to be the last one out).
#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "log/logFileSystem.h"

static_assert(sizeof(pthread_mutex_t) <= sizeof(LogSharedState::lockStorage),
              "the mutex fits the shared record");

namespace logos {

namespace {

int descriptor(intptr_t handle) { return (int)handle; }

pthread_mutex_t* mutexOf(Shared* shared) {
  return reinterpret_cast<pthread_mutex_t*>(shared->state->lockStorage);
}

int flockRetrying(int fd, int operation) {
  int rc;
  do rc = flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Extends the file with written zeros rather than allocated room: the page
// cache takes its pages in bulk here, where a fault per page would cost each
// line written into fresh room several times over, and a full disk still
// fails here.
bool writeZeros(int fd, uint64_t from, uint64_t to) {
  static const char zeros[1 << 16] = {};
  while (from < to) {
    size_t n = (size_t)std::min<uint64_t>(sizeof zeros, to - from);
    ssize_t written = pwrite(fd, zeros, n, (off_t)from);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    from += (uint64_t)written;
  }
  return true;
}

void unmap(File* file) {
  if (file->view != nullptr) munmap(file->view, file->viewSize);
  file->view = nullptr;
  file->viewSize = 0;
}

}  // namespace

long processId() { return (long)getpid(); }

bool openFile(const std::string& path, File* file) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  file->handle = fd;
  return true;
}

uint64_t fileSize(const File& file) {
  struct stat info;
  if (file.handle < 0 || fstat(descriptor(file.handle), &info) != 0) return 0;
  return (uint64_t)info.st_size;
}

bool growAndMap(File* file, uint64_t size) {
  if (file->handle < 0 || size == 0) return false;
  int fd = descriptor(file->handle);
  uint64_t current = fileSize(*file);
  if (current < size && !writeZeros(fd, current, size)) return false;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return false;
  unmap(file);
  file->view = static_cast<char*>(view);
  file->viewSize = size;
  return true;
}

void prefault(File* file, uint64_t from) {
  if (file->view == nullptr || from >= file->viewSize) return;
#ifdef MADV_POPULATE_WRITE
  // One call for the whole range; older kernels refuse it and get the loop.
  uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
  uint64_t start = from / page * page;
  if (madvise(file->view + start, file->viewSize - start, MADV_POPULATE_WRITE) == 0) return;
#endif
  touchPagesForWriting(file->view + from, file->view + file->viewSize);
}

bool truncateFile(File* file, uint64_t size) {
  unmap(file);
  return file->handle >= 0 && ftruncate(descriptor(file->handle), (off_t)size) == 0;
}

void closeFile(File* file) {
  unmap(file);
  if (file->handle >= 0) ::close(descriptor(file->handle));
  file->handle = -1;
}

bool replaceFile(const std::string& from, const std::string& to) {
  // The old file goes first: a rename over an existing file makes ext4
  // start writing back the whole renamed file on the writer's thread.
  if (unlink(to.c_str()) != 0 && errno != ENOENT) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool attachShared(const std::string& path, Shared* shared, bool* alone) {
  // A last writer may delete the lock file between our open and our flock:
  // then the file locked is no longer the one named, and we try again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool first = flockRetrying(fd, LOCK_EX | LOCK_NB) == 0;
    if (!first && flockRetrying(fd, LOCK_SH) != 0) {
      ::close(fd);
      return false;
    }
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    bool sized = first ? ftruncate(fd, sizeof(LogSharedState)) == 0
                       : (uint64_t)opened.st_size >= sizeof(LogSharedState);
    void* record = sized ? mmap(nullptr, sizeof(LogSharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                         : MAP_FAILED;
    if (record == MAP_FAILED) {
      if (first) unlink(path.c_str());
      ::close(fd);
      return false;
    }
    shared->handle = fd;
    shared->state = static_cast<LogSharedState*>(record);
    shared->path = path;
    *alone = first;
    return true;
  }
  return false;
}

void initialiseLock(Shared* shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(mutexOf(shared), &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void shareRecord(Shared* shared) { flockRetrying(descriptor(shared->handle), LOCK_SH); }

bool lock(Shared* shared) {
  if (pthread_mutex_lock(mutexOf(shared)) != EOWNERDEAD) return false;
  pthread_mutex_consistent(mutexOf(shared));
  return true;
}

void unlock(Shared* shared) { pthread_mutex_unlock(mutexOf(shared)); }

bool lastToDetach(Shared* shared) {
  return flockRetrying(descriptor(shared->handle), LOCK_EX | LOCK_NB) == 0;
}

void detachShared(Shared* shared, bool remove) {
  if (shared->state != nullptr) munmap(shared->state, sizeof(LogSharedState));
  shared->state = nullptr;
  if (remove) unlink(shared->path.c_str());
  if (shared->handle >= 0) ::close(descriptor(shared->handle));
  shared->handle = -1;
}

}  // namespace logos
#endif
