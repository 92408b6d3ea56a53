// The shared log file on Windows: a file mapping of the file, the shared
// record in a mapping of the lock file (deleted when its last handle closes),
// and a named mutex for the lock; the system abandons the mutex of a writer
// that died holding it, and removes it with the last handle, so whoever
// creates it is alone.
#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "log/logFileSystem.h"

namespace logos {

namespace {

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void unmap(File* file) {
  if (file->view != nullptr) UnmapViewOfFile(file->view);
  if (file->mapping != 0) CloseHandle(handleOf(file->mapping));
  file->view = nullptr;
  file->viewSize = 0;
  file->mapping = 0;
}

// A name for the mutex of the log whose lock file is `path`.
std::string mutexName(const std::string& path) {
  uint32_t hash = 2166136261u;
  for (char c : path) {
    char lower = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    hash = (hash ^ (unsigned char)lower) * 16777619u;
  }
  char name[48];
  std::snprintf(name, sizeof name, "Local\\QuillServerLog-%08x", (unsigned)hash);
  return name;
}

HANDLE openShared(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, flags,
                     nullptr);
}

}  // namespace

long processId() { return (long)GetCurrentProcessId(); }

bool openFile(const std::string& path, File* file) {
  HANDLE h = openShared(path, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return false;
  }
  file->handle = reinterpret_cast<intptr_t>(h);
  return true;
}

uint64_t fileSize(const File& file) {
  LARGE_INTEGER size;
  if (file.handle == -1 || !GetFileSizeEx(handleOf(file.handle), &size)) return 0;
  return (uint64_t)size.QuadPart;
}

bool growAndMap(File* file, uint64_t size) {
  if (file->handle == -1 || size == 0) return false;
  unmap(file);
  // A mapping larger than the file extends it.
  HANDLE mapping = CreateFileMappingA(handleOf(file->handle), nullptr, PAGE_READWRITE, (DWORD)(size >> 32),
                                      (DWORD)(size & 0xffffffffu), nullptr);
  if (mapping == nullptr) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, (SIZE_T)size);
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  file->mapping = reinterpret_cast<intptr_t>(mapping);
  file->view = static_cast<char*>(view);
  file->viewSize = size;
  return true;
}

// The system has no call that faults pages in writable, so each is touched.
void prefault(File* file, uint64_t from) {
  if (file->view != nullptr && from < file->viewSize)
    touchPagesForWriting(file->view + from, file->view + file->viewSize);
}

bool truncateFile(File* file, uint64_t size) {
  unmap(file);
  if (file->handle == -1) return false;
  // Refused while another process still maps the file; the last one cuts it.
  LARGE_INTEGER position;
  position.QuadPart = (LONGLONG)size;
  return SetFilePointerEx(handleOf(file->handle), position, nullptr, FILE_BEGIN) &&
         SetEndOfFile(handleOf(file->handle));
}

void closeFile(File* file) {
  unmap(file);
  if (file->handle != -1) CloseHandle(handleOf(file->handle));
  file->handle = -1;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool attachShared(const std::string& path, Shared* shared, bool* alone) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName(path).c_str());
  if (mutex == nullptr) return false;
  bool first = GetLastError() != ERROR_ALREADY_EXISTS;
  HANDLE h = openShared(path, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  HANDLE mapping = h == INVALID_HANDLE_VALUE ? nullptr
                                             : CreateFileMappingA(h, nullptr, PAGE_READWRITE, 0,
                                                                  (DWORD)sizeof(LogSharedState), nullptr);
  void* record = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LogSharedState));
  if (record == nullptr) {
    if (mapping != nullptr) CloseHandle(mapping);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (first) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return false;
  }
  shared->handle = reinterpret_cast<intptr_t>(h);
  shared->mapping = reinterpret_cast<intptr_t>(mapping);
  shared->lock = reinterpret_cast<intptr_t>(mutex);
  shared->state = static_cast<LogSharedState*>(record);
  shared->path = path;
  *alone = first;
  return true;
}

// The named mutex needs no setting up.
void initialiseLock(Shared*) {}

// The creator has owned the mutex since it was made.
void shareRecord(Shared* shared) { ReleaseMutex(handleOf(shared->lock)); }

bool lock(Shared* shared) { return WaitForSingleObject(handleOf(shared->lock), INFINITE) == WAIT_ABANDONED; }

void unlock(Shared* shared) { ReleaseMutex(handleOf(shared->lock)); }

bool lastToDetach(Shared* shared) {
  lock(shared);
  bool last = shared->state->attached == 0;
  unlock(shared);
  return last;
}

// The lock file goes when its last handle closes.
void detachShared(Shared* shared, bool) {
  if (shared->state != nullptr) UnmapViewOfFile(shared->state);
  if (shared->mapping != 0) CloseHandle(handleOf(shared->mapping));
  if (shared->handle != -1) CloseHandle(handleOf(shared->handle));
  if (shared->lock != 0) CloseHandle(handleOf(shared->lock));
  shared->state = nullptr;
  shared->mapping = 0;
  shared->handle = -1;
  shared->lock = 0;
}

}  // namespace logos
#endif
