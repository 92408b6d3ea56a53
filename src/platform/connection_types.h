// What connectable objects hand out besides their interfaces: the
// CONNECTDATA an IEnumConnections fetches, the GUID kind IProvideClassInfo2
// answers, and the connection statuses, laid out as on Windows.
#ifndef QUILL_PLATFORM_CONNECTION_TYPES_H
#define QUILL_PLATFORM_CONNECTION_TYPES_H

#include "platform/base_types.h"

struct IUnknown;

// A connected sink and the cookie its Advise answered.
typedef struct tagCONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA, *PCONNECTDATA, *LPCONNECTDATA;

#define QUILL_GUIDKIND_VALUES(X) X(GUIDKIND_DEFAULT_SOURCE_DISP_IID, 1)

// (type, rows) of every enumeration, as QUILL_TYPEINFO_ENUMS.
#define QUILL_CONNECTION_ENUMS(X) X(GUIDKIND, QUILL_GUIDKIND_VALUES)

#define QUILL_ENUMERATOR(name, value) name = value,
enum tagGUIDKIND { QUILL_GUIDKIND_VALUES(QUILL_ENUMERATOR) };
#undef QUILL_ENUMERATOR
typedef enum tagGUIDKIND GUIDKIND;

#define QUILL_CONNECTION_HRESULTS(X)      \
  X(CONNECT_E_NOCONNECTION, 0x80040200)   \
  X(CONNECT_E_ADVISELIMIT, 0x80040201)    \
  X(CONNECT_E_CANNOTCONNECT, 0x80040202)  \
  X(CONNECT_E_OVERRIDDEN, 0x80040203)
#define QUILL_DEFINE_CONNECTION_HRESULT(name, value) constexpr HRESULT name = (HRESULT)value##u;
QUILL_CONNECTION_HRESULTS(QUILL_DEFINE_CONNECTION_HRESULT)
#undef QUILL_DEFINE_CONNECTION_HRESULT

#define QUILL_CONNECTION_STRUCTS(X) X(CONNECTDATA)
#define QUILL_CONNECTION_FIELDS(X) X(CONNECTDATA, pUnk) X(CONNECTDATA, dwCookie)

#endif
