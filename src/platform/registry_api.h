// The registry subset the layer's class lookup and the library's server
// registration use: one per-user store of keys and values, in memory, with
// the platform's key paths. HKEY_CLASSES_ROOT is the per-user
// Software\Classes view; there is no machine-wide hive.
#ifndef QUILL_PLATFORM_REGISTRY_API_H
#define QUILL_PLATFORM_REGISTRY_API_H

#include "platform/status_codes.h"

// Gives callers the types, constants and functions for reaching the store in registry.cpp. A
// handle is either one of two predefined values, which the store recognises by comparison, or a
// pointer to an object derived from HKEY__ that stays in the store's open set until RegCloseKey.
// The REGSAM mask passed when a key is opened or created is kept with the handle, and later set
// and query calls test it. Constants, errors, functions and structs are X-macro lists, so one list
// can be expanded in several ways.
struct HKEY__ {
  int unused;
};
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
// Signed, while the ERROR_ constants below are DWORD, so the functions cast each status they
// return.
typedef LONG LSTATUS;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

// RegCreateKeyExW takes a pointer to one but never reads it, so null and a filled struct act
// alike.
typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The predefined keys are sign-extended 32-bit values, as the platform's.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
// Going through a 32-bit LONG spreads the top bit: with 64-bit pointers this is
// 0xFFFFFFFF80000001. It is a marker to compare with, not an address to follow.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))

// KEY_READ is 0x20000 plus query, enumerate and notify (0x1 + 0x8 + 0x10), so RegSetValueExW
// answers ERROR_ACCESS_DENIED on a handle opened with it alone. KEY_WRITE is 0x20000 plus 0x2 and
// 0x4, so it does not permit a query.
#define QUILL_REGISTRY_CONSTANTS(X)             \
  X(REGSAM, KEY_QUERY_VALUE, 0x0001)            \
  X(REGSAM, KEY_SET_VALUE, 0x0002)              \
  X(REGSAM, KEY_CREATE_SUB_KEY, 0x0004)         \
  X(REGSAM, KEY_ENUMERATE_SUB_KEYS, 0x0008)     \
  X(REGSAM, KEY_NOTIFY, 0x0010)                 \
  X(REGSAM, KEY_READ, 0x20019)                  \
  X(REGSAM, KEY_WRITE, 0x20006)                 \
  X(REGSAM, KEY_ALL_ACCESS, 0xF003F)            \
  X(DWORD, REG_OPTION_NON_VOLATILE, 0)          \
  X(DWORD, REG_OPTION_VOLATILE, 1)              \
  X(DWORD, REG_CREATED_NEW_KEY, 1)              \
  X(DWORD, REG_OPENED_EXISTING_KEY, 2)          \
  X(DWORD, REG_NONE, 0)                         \
  X(DWORD, REG_SZ, 1)                           \
  X(DWORD, REG_EXPAND_SZ, 2)                    \
  X(DWORD, REG_BINARY, 3)                       \
  X(DWORD, REG_DWORD, 4)
QUILL_REGISTRY_CONSTANTS(QUILL_DEFINE_CONSTANT)

// The Win32 errors the registry functions return, beyond status_codes.h's.
#define QUILL_REGISTRY_ERRORS(X) \
  X(ERROR_FILE_NOT_FOUND, 2)     \
  X(ERROR_ACCESS_DENIED, 5)      \
  X(ERROR_BAD_PATHNAME, 161)     \
  X(ERROR_MORE_DATA, 234)        \
  X(ERROR_KEY_DELETED, 1018)
#define QUILL_DEFINE_REGISTRY_ERROR(name, value) constexpr DWORD name = value;
QUILL_REGISTRY_ERRORS(QUILL_DEFINE_REGISTRY_ERROR)
#undef QUILL_DEFINE_REGISTRY_ERROR

#define QUILL_REGISTRY_FUNCTIONS(X)                                                          \
  X(LSTATUS, RegCreateKeyExW,                                                                \
    (HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,           \
     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,         \
     LPDWORD lpdwDisposition))                                                               \
  X(LSTATUS, RegOpenKeyExW,                                                                  \
    (HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult))      \
  X(LSTATUS, RegSetValueExW,                                                                 \
    (HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,       \
     DWORD cbData))                                                                          \
  X(LSTATUS, RegQueryValueExW,                                                               \
    (HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,      \
     LPDWORD lpcbData))                                                                      \
  X(LSTATUS, RegDeleteTreeW, (HKEY hKey, LPCWSTR lpSubKey))                                  \
  X(LSTATUS, RegCloseKey, (HKEY hKey))
QUILL_REGISTRY_FUNCTIONS(QUILL_DECLARE_FUNCTION)

#define QUILL_REGISTRY_STRUCTS(X) X(SECURITY_ATTRIBUTES)
#define QUILL_REGISTRY_FIELDS(X)                   \
  X(SECURITY_ATTRIBUTES, nLength)                  \
  X(SECURITY_ATTRIBUTES, lpSecurityDescriptor)     \
  X(SECURITY_ATTRIBUTES, bInheritHandle)

#endif
