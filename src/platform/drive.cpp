// Drive C of the Windows paths the library opens, played by a folder.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/quill_extras.h"

namespace {

// The folder that plays drive C, or "" when no home can be found.
std::string driveRoot() {
  // A non-empty setting wins and is used as it stands, with no folder name appended.
  const char* configured = std::getenv("QUILL_DRIVE_C");
  if (configured != nullptr && *configured != '\0') return configured;
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored and HOME is tried instead.
  if (xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "";
    state = std::string(home) + "/.local/state";
  }
  return state + "/QuillServer";
}

// mkdir -p with owner-only permissions for the folders it makes.
bool makeFolders(const std::string& path) {
  // Starts at index 1 so that a leading slash gives no empty prefix: "/a/b" makes "/a", then
  // "/a/b".
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string platformNativePath(const char* path, bool makeDriveFolder) {
  if (path == nullptr) return "";
  bool drivePath = std::isalpha((unsigned char)path[0]) && path[1] == ':';
  // A path without a drive letter is taken as native and returned unchanged, unless it has a
  // backslash.
  if (!drivePath) return std::strchr(path, '\\') != nullptr ? "" : path;
  if (std::toupper((unsigned char)path[0]) != 'C') return "";
  std::string root = driveRoot();
  if (root.empty() || (makeDriveFolder && !makeFolders(root))) return "";
  std::string rest(path + 2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  // Dropping leading slashes makes "C:\data\a.txt" and "C:data\a.txt" both give root +
  // "/data/a.txt".
  size_t start = rest.find_first_not_of('/');
  rest = start == std::string::npos ? "" : rest.substr(start);
  return root + "/" + rest;
}

FILE* platformOpenFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Makes the folder of the drive itself, even for reading, but no folders below it.
  std::string native = platformNativePath(path, true);
  if (native.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(native.c_str(), mode);
}
