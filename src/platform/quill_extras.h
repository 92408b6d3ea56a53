// Helpers of this package that stand in for what Windows gives for free:
// a C: drive for files the library opens by Windows path, and counts of live
// platform allocations so that tests can see leaks.
#ifndef QUILL_PLATFORM_QUILL_EXTRAS_H
#define QUILL_PLATFORM_QUILL_EXTRAS_H

#include <cstdio>
#include <string>

struct PlatformLiveCounts {
  long bstrs;       // BSTRs allocated and not yet freed
  long safeArrays;  // SAFEARRAY descriptors created or copied and not yet destroyed
  long heapBlocks;  // process-heap blocks allocated and not yet freed
};

// What stands registered in the layer's tables and how many registry keys
// are open: a test that registers must leave these as it found them.
struct PlatformRegistrationCounts {
  long classObjects;   // CoRegisterClassObject registrations not yet revoked
  long activeObjects;  // RegisterActiveObject registrations not yet revoked
  long openKeys;       // registry handles opened and not yet closed
};

#ifdef _WIN32
inline bool platformRegistrationCounts(PlatformRegistrationCounts*) { return false; }
inline FILE* platformOpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }
inline std::string platformNativePath(const char* path, bool) { return path != nullptr ? path : ""; }
inline bool platformLiveCounts(PlatformLiveCounts*) { return false; }
#else
// Opens a file named by a Windows path. "C:" followed by a path maps onto the
// folder that plays drive C ($QUILL_DRIVE_C, else
// ${XDG_STATE_HOME:-$HOME/.local/state}/QuillServer), created on first use;
// its backslashes become slashes. Other paths holding a backslash, or naming
// another drive, fail with a null stream; the rest open as given.
FILE* platformOpenFile(const char* path, const char* mode);
// The file a Windows path names here, by the same rule, or "" when it names
// none. Only with makeDriveFolder is the drive's folder made; else no file
// is touched, so the answer is cheap enough to compare at every call.
std::string platformNativePath(const char* path, bool makeDriveFolder);
// Fills *counts and returns true.
bool platformLiveCounts(PlatformLiveCounts* counts);
// Fills *counts and returns true.
bool platformRegistrationCounts(PlatformRegistrationCounts* counts);
#endif

#endif
