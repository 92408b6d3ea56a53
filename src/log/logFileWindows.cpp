// The diagnostic log on Windows: files opened with FILE_FLAG_OPEN_REPARSE_POINT
// and checked for their attributes, owner and access list, created with an
// access list for the user alone; appends at the end of file
// (offset 0xFFFFFFFF'FFFFFFFF); LockFileEx on a byte far past the text for
// the lock (the system gives it back when its holder ends); journals shared
// for reading only while their writer lives, so that no other process can
// write, cut or delete one, and a replay can tell a live journal from a dead
// one; file mappings; threads and events of the system. Paths are in the
// ANSI code page, as R's are.
#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/logFileSystem.h"

namespace logos {

namespace {

HANDLE handleOf(const File& file) { return reinterpret_cast<HANDLE>(file.handle); }

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return L"";
  std::wstring result((size_t)n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &result[0], n);
  result.resize((size_t)n - 1);
  return result;
}

std::string narrow(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return "";
  std::string result((size_t)n, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], n, nullptr, nullptr);
  result.resize((size_t)n - 1);
  return result;
}

std::string systemMessage(DWORD error) {
  char text[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  return n > 0 ? std::string(text, n) : "error " + std::to_string((unsigned long)error);
}

// The process token's information of one class (TOKEN_USER, TOKEN_OWNER).
std::vector<unsigned char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
  std::vector<unsigned char> information;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return information;
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  information.resize(size);
  if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size)) information.clear();
  CloseHandle(token);
  return information;
}

PSID userSid() {
  static std::vector<unsigned char> user = tokenInformation(TokenUser);
  return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// The owner the system gives what this process creates: the user, or the
// Administrators group in an elevated process.
PSID defaultOwnerSid() {
  static std::vector<unsigned char> owner = tokenInformation(TokenOwner);
  return owner.empty() ? nullptr : reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner;
}

bool isThisUser(PSID sid) {
  return sid != nullptr && ((userSid() != nullptr && EqualSid(sid, userSid())) ||
                            (defaultOwnerSid() != nullptr && EqualSid(sid, defaultOwnerSid())));
}

// Whether an access list lets anyone but the user, the system and the
// administrators write to, delete or take over the file.
bool othersMayWrite(PACL list) {
  if (list == nullptr) return true;  // no list: everyone may do anything
  const DWORD writing = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER |
                        DELETE;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if ((allowed->Mask & writing) == 0 || isThisUser(sid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
        IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
      continue;
    return true;
  }
  return false;
}

// Why what is open at `h` (with READ_CONTROL) is not this user's alone, or
// "" when it is.
std::string ownerRefusal(HANDLE h) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &list, nullptr, &descriptor) != ERROR_SUCCESS)
    return "its owner cannot be read";
  std::string refusal = !isThisUser(owner)    ? "it belongs to another user"
                        : othersMayWrite(list) ? "other users may write to it"
                                               : "";
  LocalFree(descriptor);
  return refusal;
}

// Why the file open at `h` (with READ_CONTROL) is not one the log may use,
// or "" when it is.
std::string refusalOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return systemMessage(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "it is a symbolic link";
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK)
    return "it is not a regular file";
  return ownerRefusal(h);
}

// A security descriptor that gives the user alone full access, inherited
// by what a folder holds: the log's 0600 and 0700.
class ForTheUserAlone {
 public:
  explicit ForTheUserAlone(bool folder) {
    PSID user = userSid();
    if (user == nullptr) return;
    DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
    list.resize(size);
    PACL acl = reinterpret_cast<PACL>(list.data());
    DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    valid = InitializeAcl(acl, size, ACL_REVISION) &&
            AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, folder ? GENERIC_ALL : FILE_ALL_ACCESS, user) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
  SECURITY_ATTRIBUTES* get() { return valid ? &attributes : nullptr; }

 private:
  std::vector<unsigned char> list;
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;
  bool valid = false;
};

const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the name itself, a link included, and keeps what the log may use.
HANDLE openChecked(const std::string& path, DWORD access, DWORD share, DWORD disposition, std::string* why) {
  ForTheUserAlone security(false);
  HANDLE h = CreateFileW(wide(path).c_str(), access | READ_CONTROL, share, security.get(), disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *why = folder ? "it is not a regular file" : systemMessage(error);
    return h;
  }
  std::string refusal = refusalOf(h);
  if (!refusal.empty()) {
    CloseHandle(h);
    *why = refusal;
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Gives the file open at `h` (with DELETE access) the name `to`, never
// replacing what is there.
bool renameOpen(HANDLE h, const std::string& to) {
  std::wstring name = wide(to);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = (DWORD)(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.c_str(), rename->FileNameLength);
  return SetFileInformationByHandle(h, FileRenameInfo, rename, (DWORD)buffer.size()) != 0;
}

FileId idOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileId id;
  id.device = info.dwVolumeSerialNumber;
  id.index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
  return id;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED position;
  std::memset(&position, 0, sizeof position);
  position.Offset = (DWORD)(offset & 0xffffffffu);
  position.OffsetHigh = (DWORD)(offset >> 32);
  return position;
}

// The byte the lock stands on: far past any text, since a locked range
// cannot be read or written by others.
const uint64_t lockOffset = uint64_t(1) << 62;

struct ThreadStart {
  void (*run)(void*);
  void* argument;
};

DWORD WINAPI threadMain(LPVOID start) {
  ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  what.run(what.argument);
  return 0;
}

static_assert(sizeof(HANDLE) <= 128, "the event fits its storage");
static_assert(sizeof(SRWLOCK) <= 64, "the lock fits its storage");

}  // namespace

std::string defaultLogFolder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  std::wstring folder;
  if (local != nullptr && *local != L'\0') {
    folder = local;
  } else {
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    if (profile == nullptr || *profile == L'\0') return "";
    folder = std::wstring(profile) + L"\\AppData\\Local";
  }
  return narrow(folder + L"\\QuillServer");
}

char pathSeparator() { return '\\'; }

bool makeFolders(const std::string& folder) {
  std::wstring path = wide(folder);
  if (path.empty()) return false;
  ForTheUserAlone security(true);
  for (size_t end = path.find_first_of(L"\\/", 1);; end = path.find_first_of(L"\\/", end + 1)) {
    std::wstring prefix = path.substr(0, end);
    // A drive ("C:") or a share's root cannot be made, and need not be.
    if (!prefix.empty() && prefix.back() != L':' && !CreateDirectoryW(prefix.c_str(), security.get())) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED && end != std::wstring::npos) return false;
    }
    if (end == std::wstring::npos) break;
  }
  return folderExists(folder);
}

bool folderExists(const std::string& folder) {
  DWORD attributes = GetFileAttributesW(wide(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string folderRefusal(const std::string& folder) {
  HANDLE h = CreateFileW(wide(folder).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  std::string refusal = !GetFileInformationByHandle(h, &info)                     ? systemMessage(GetLastError())
                        : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? "it is not a folder"
                                                                                  : ownerRefusal(h);
  CloseHandle(h);
  return refusal;
}

std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(folder + "\\" + prefix + "*" + suffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(found.cFileName);
    if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool openLog(const std::string& path, File* file, std::string* why) {
  // Shared for every use, so that others may read it, and rotate it (which
  // renames it), while it is open.
  HANDLE h = openChecked(path, GENERIC_READ | GENERIC_WRITE, shareAll, OPEN_ALWAYS, why);
  file->handle = reinterpret_cast<intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

bool openToRead(const std::string& path, File* file) {
  std::string why;
  HANDLE h = openChecked(path, GENERIC_READ, shareAll, OPEN_EXISTING, &why);
  file->handle = reinterpret_cast<intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

bool identify(const File& file, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.isOpen() || !GetFileInformationByHandle(handleOf(file), &info)) return false;
  *id = idOf(info);
  return true;
}

bool identifyPath(const std::string& path, FileId* id) {
  // No access asked: only what identifies the file is read.
  HANDLE h = CreateFileW(wide(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  File named;
  named.handle = reinterpret_cast<intptr_t>(h);
  bool known = identify(named, id);
  CloseHandle(h);
  return known;
}

bool sizeOf(const File& file, uint64_t* size) {
  LARGE_INTEGER bytes;
  if (!file.isOpen() || !GetFileSizeEx(handleOf(file), &bytes)) return false;
  *size = (uint64_t)bytes.QuadPart;
  return true;
}

bool appendBytes(File* file, const char* first, size_t firstSize, const char* second, size_t secondSize) {
  const char* pieces[2] = {first, second};
  size_t sizes[2] = {firstSize, secondSize};
  for (int i = 0; i < 2; ++i) {
    for (size_t done = 0; done < sizes[i];) {
      OVERLAPPED end = at(~uint64_t(0));  // 0xFFFFFFFF'FFFFFFFF: at the end of the file
      DWORD chunk = (DWORD)std::min<size_t>(sizes[i] - done, 1u << 30);
      DWORD written = 0;
      if (!WriteFile(handleOf(*file), pieces[i] + done, chunk, &written, &end) || written == 0) return false;
      done += written;
    }
  }
  return true;
}

bool readAt(const File& file, uint64_t offset, char* into, size_t n) {
  while (n > 0) {
    OVERLAPPED from = at(offset);
    DWORD chunk = (DWORD)std::min<size_t>(n, 1u << 30);
    DWORD got = 0;
    if (!ReadFile(handleOf(file), into, chunk, &got, &from) || got == 0) return false;
    into += got;
    offset += got;
    n -= got;
  }
  return true;
}

bool empty(File* file) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  return file->isOpen() && SetFilePointerEx(handleOf(*file), start, nullptr, FILE_BEGIN) &&
         SetEndOfFile(handleOf(*file));
}

void closeFile(File* file) {
  if (file->isOpen()) CloseHandle(handleOf(*file));
  file->handle = -1;
}

bool lockLog(File* file, int milliseconds) {
  ULONGLONG deadline = GetTickCount64() + (ULONGLONG)milliseconds;
  for (;;) {
    OVERLAPPED where = at(lockOffset);
    if (LockFileEx(handleOf(*file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
}

void unlockLog(File* file) {
  OVERLAPPED where = at(lockOffset);
  UnlockFileEx(handleOf(*file), 0, 1, 0, &where);
}

bool isOwnRegularFile(const std::string& path, FileId* id) {
  std::string why;
  HANDLE h = openChecked(path, FILE_READ_ATTRIBUTES, shareAll, OPEN_EXISTING, &why);
  if (h == INVALID_HANDLE_VALUE) return false;
  File named;
  named.handle = reinterpret_cast<intptr_t>(h);
  bool known = identify(named, id);
  CloseHandle(h);
  return known;
}

bool removeIfSame(const std::string& path, const FileId& id) {
  HANDLE h = CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  File named;
  named.handle = reinterpret_cast<intptr_t>(h);
  FileId found;
  bool same = identify(named, &found) && found == id;
  // A deleted file keeps its name while anyone holds it open (a reader, a
  // writer yet to follow a rotation), and a rotation could not rename the
  // log there: it is given a name of its own first (else it goes with the
  // last one to close it).
  static std::atomic<unsigned> removals{0};
  if (same) renameOpen(h, path + "." + std::to_string(processId()) + "-" + std::to_string(removals++) + ".removed");
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  // Deleted when the handle closes: the file identified, never another.
  bool removed = same && SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(h);
  return removed;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) != 0;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool createJournal(const std::string& path, size_t size, Journal* journal) {
  // Shared for reading alone: while its writer lives no other process can
  // write to it, cut it, rename it or delete it.
  ForTheUserAlone security(false);
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, security.get(),
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A mapping larger than the file extends it, with zeros; a full disk
  // fails here.
  uint64_t bytes = size;
  HANDLE mapping = CreateFileMappingW(h, nullptr, PAGE_READWRITE, (DWORD)(bytes >> 32),
                                     (DWORD)(bytes & 0xffffffffu), nullptr);
  void* view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (view == nullptr) {
    if (mapping != nullptr) CloseHandle(mapping);
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(h);
    return false;
  }
  journal->file.handle = reinterpret_cast<intptr_t>(h);
  journal->mapping = reinterpret_cast<intptr_t>(mapping);
  journal->view = static_cast<char*>(view);
  journal->size = size;
  return true;
}

bool openDeadJournal(const std::string& path, Journal* journal) {
  // A live writer shares its journal for reading alone: asking to delete it
  // as well is refused while it lives.
  std::string why;
  HANDLE h = openChecked(path, GENERIC_READ | DELETE, FILE_SHARE_READ, OPEN_EXISTING, &why);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER bytes;
  HANDLE mapping = GetFileSizeEx(h, &bytes) && bytes.QuadPart > 0
                       ? CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr)
                       : nullptr;
  void* view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    if (mapping != nullptr) CloseHandle(mapping);
    CloseHandle(h);
    return false;
  }
  journal->file.handle = reinterpret_cast<intptr_t>(h);
  journal->mapping = reinterpret_cast<intptr_t>(mapping);
  journal->view = static_cast<char*>(view);
  journal->size = (size_t)bytes.QuadPart;
  return true;
}

// From the view: reads through the file are not kept coherent with a mapping
// of it, and a mapped file cannot be cut short here.
bool readJournal(const Journal& journal, uint64_t offset, char* into, size_t n) {
  if (journal.view == nullptr || offset > journal.size || n > journal.size - offset) return false;
  std::memcpy(into, journal.view + offset, n);
  return true;
}

void closeJournal(Journal* journal) {
  if (journal->view != nullptr) UnmapViewOfFile(journal->view);
  if (journal->mapping != 0) CloseHandle(reinterpret_cast<HANDLE>(journal->mapping));
  journal->view = nullptr;
  journal->mapping = 0;
  journal->size = 0;
  closeFile(&journal->file);
}

// The system has no call that faults pages in writable, so each is touched.
void prefault(char* begin, size_t n) {
  for (size_t offset = 0; offset < n; offset += 4096) static_cast<volatile char*>(begin)[offset] = begin[offset];
}

// A file with a mapped view cannot be cut short (SetEndOfFile fails with
// ERROR_USER_MAPPED_FILE), so no guard is needed.
void guardView(char*, size_t, std::atomic<uint32_t>*, uint32_t) {}
void unguardView(char*) {}

bool nativeTextIsUtf8() { return GetACP() == CP_UTF8; }

long processId() { return (long)GetCurrentProcessId(); }

void onFork(void (*)(), void (*)(), void (*)()) {}

void sleepMilliseconds(int milliseconds) { Sleep((DWORD)milliseconds); }

bool startThread(void (*run)(void*), void* argument, Thread* thread) {
  ThreadStart* start = new ThreadStart{run, argument};
  HANDLE h = CreateThread(nullptr, 0, threadMain, start, 0, nullptr);
  if (h == nullptr) {
    delete start;
    return false;
  }
  thread->handle = reinterpret_cast<intptr_t>(h);
  return true;
}

void joinThread(Thread* thread) {
  if (thread->handle == 0) return;
  HANDLE h = reinterpret_cast<HANDLE>(thread->handle);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  thread->handle = 0;
}

Event::Event() { *reinterpret_cast<HANDLE*>(storage) = CreateEventW(nullptr, FALSE, FALSE, nullptr); }
Event::~Event() { CloseHandle(*reinterpret_cast<HANDLE*>(storage)); }
void Event::set() { SetEvent(*reinterpret_cast<HANDLE*>(storage)); }
bool Event::wait(int milliseconds) {
  return WaitForSingleObject(*reinterpret_cast<HANDLE*>(storage),
                             milliseconds < 0 ? INFINITE : (DWORD)milliseconds) == WAIT_OBJECT_0;
}

Mutex::Mutex() { InitializeSRWLock(reinterpret_cast<SRWLOCK*>(storage)); }
Mutex::~Mutex() {}
void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(storage)); }

}  // namespace logos
#endif
