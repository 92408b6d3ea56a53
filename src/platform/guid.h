// GUIDs, their text forms and the COM task allocator.
#ifndef QUILL_PLATFORM_GUID_H
#define QUILL_PLATFORM_GUID_H

#include <cstring>

#include "platform/base_types.h"

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef GUID* LPGUID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Comparing raw bytes is valid because the fields, 4 + 2 + 2 + 8 bytes, leave no padding.
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b) != 0; }
inline bool operator!=(REFGUID a, REFGUID b) { return !(a == b); }

EXTERN_C const GUID GUID_NULL;
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Each parameter list is in parentheses so that its commas stay within one macro argument.
#define QUILL_GUID_FUNCTIONS(X)                                        \
  X(HRESULT, StringFromCLSID, (REFCLSID rclsid, LPOLESTR* lplpsz))     \
  X(int, StringFromGUID2, (REFGUID rguid, LPOLESTR lpsz, int cchMax))  \
  X(LPVOID, CoTaskMemAlloc, (SIZE_T cb))                               \
  X(void, CoTaskMemFree, (LPVOID pv))
QUILL_GUID_FUNCTIONS(QUILL_DECLARE_FUNCTION)

#define QUILL_GUID_STRUCTS(X) X(GUID)
#define QUILL_GUID_FIELDS(X) \
  X(GUID, Data1)             \
  X(GUID, Data2)             \
  X(GUID, Data3)             \
  X(GUID, Data4)

#endif
