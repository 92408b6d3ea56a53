// HRESULT helpers, the status codes the layer itself returns, and the Win32
// error codes its kernel functions leave in GetLastError. The full table of
// named HRESULTs belongs to the library, not here.
#ifndef QUILL_PLATFORM_STATUS_CODES_H
#define QUILL_PLATFORM_STATUS_CODES_H

#include "platform/base_types.h"

// Classifies and builds 32-bit status values, and turns three tables of rows into typed constants.
// The macros take a status apart or assemble it from its sign bit, facility and code. Each table
// is expanded once, with a generator macro that gives its values their type: int, HRESULT or
// DWORD. The generators are undefined afterwards, while the tables stay defined, so an includer
// can expand them again for its own use.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Shifting as ULONG brings bit 31 down without copies of the sign: 0x80004005 gives 1, which
// equals SEVERITY_ERROR.
#define IS_ERROR(status) (((ULONG)(status)) >> 31 == SEVERITY_ERROR)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
#define SCODE_CODE(sc) ((sc) & 0xFFFF)
// Shifting a negative HRESULT right can fill the top with sign bits; the mask drops those and the
// severity bit, so 0x80070005 gives 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SCODE_FACILITY(sc) (((sc) >> 16) & 0x1fff)
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
#define SCODE_SEVERITY(sc) (((sc) >> 31) & 0x1)
// The parts are ORed unmasked, so a code above 0xFFFF would run into the facility. Severity 1,
// facility 7 and code 5 give 0x80070005.
#define MAKE_HRESULT(sev, fac, code) ((HRESULT)(((ULONG)(sev) << 31) | ((ULONG)(fac) << 16) | ((ULONG)(code))))
#define MAKE_SCODE(sev, fac, code) ((SCODE)(((ULONG)(sev) << 31) | ((ULONG)(fac) << 16) | ((ULONG)(code))))
// Zero and values that are already negative pass through unchanged, so a failing HRESULT survives
// a second conversion. Error 87 becomes 0x80070057, which is E_INVALIDARG. The argument is
// evaluated more than once, so it must have no side effects.
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000)))

#define QUILL_FACILITY_CODES(X) \
  X(SEVERITY_SUCCESS, 0)        \
  X(SEVERITY_ERROR, 1)          \
  X(FACILITY_NULL, 0)           \
  X(FACILITY_RPC, 1)            \
  X(FACILITY_DISPATCH, 2)       \
  X(FACILITY_STORAGE, 3)        \
  X(FACILITY_ITF, 4)            \
  X(FACILITY_WIN32, 7)          \
  X(FACILITY_WINDOWS, 8)

// S_OK and S_FALSE are both non-negative, so SUCCEEDED accepts either; a caller that needs to tell
// them apart must compare the value.
#define QUILL_HRESULT_VALUES(X)             \
  X(S_OK, 0x00000000)                       \
  X(S_FALSE, 0x00000001)                    \
  X(E_UNEXPECTED, 0x8000FFFF)               \
  X(E_NOTIMPL, 0x80004001)                  \
  X(E_NOINTERFACE, 0x80004002)              \
  X(E_POINTER, 0x80004003)                  \
  X(E_ABORT, 0x80004004)                    \
  X(E_FAIL, 0x80004005)                     \
  X(E_ACCESSDENIED, 0x80070005)             \
  X(E_HANDLE, 0x80070006)                   \
  X(E_OUTOFMEMORY, 0x8007000E)              \
  X(E_INVALIDARG, 0x80070057)               \
  X(CO_E_OBJNOTCONNECTED, 0x800401FD)       \
  X(RPC_E_SERVER_DIED, 0x80010007)          \
  X(RPC_E_SERVER_DIED_DNE, 0x80010012)      \
  X(RPC_E_DISCONNECTED, 0x80010108)         \
  X(DISP_E_UNKNOWNINTERFACE, 0x80020001)    \
  X(DISP_E_MEMBERNOTFOUND, 0x80020003)      \
  X(DISP_E_PARAMNOTFOUND, 0x80020004)       \
  X(DISP_E_TYPEMISMATCH, 0x80020005)        \
  X(DISP_E_UNKNOWNNAME, 0x80020006)         \
  X(DISP_E_NONAMEDARGS, 0x80020007)         \
  X(DISP_E_BADVARTYPE, 0x80020008)          \
  X(DISP_E_EXCEPTION, 0x80020009)           \
  X(DISP_E_OVERFLOW, 0x8002000A)            \
  X(DISP_E_BADINDEX, 0x8002000B)            \
  X(DISP_E_UNKNOWNLCID, 0x8002000C)         \
  X(DISP_E_ARRAYISLOCKED, 0x8002000D)       \
  X(DISP_E_BADPARAMCOUNT, 0x8002000E)       \
  X(DISP_E_PARAMNOTOPTIONAL, 0x8002000F)    \
  X(DISP_E_BADCALLEE, 0x80020010)           \
  X(DISP_E_NOTACOLLECTION, 0x80020011)      \
  X(DISP_E_DIVBYZERO, 0x80020012)           \
  X(DISP_E_BUFFERTOOSMALL, 0x80020013)

// ERROR_SUCCESS and NO_ERROR are both 0, so one switch cannot have a case for each.
#define QUILL_WIN32_ERRORS(X)             \
  X(ERROR_SUCCESS, 0)                     \
  X(NO_ERROR, 0)                          \
  X(ERROR_INVALID_HANDLE, 6)              \
  X(ERROR_NOT_ENOUGH_MEMORY, 8)           \
  X(ERROR_INVALID_PARAMETER, 87)          \
  X(ERROR_INSUFFICIENT_BUFFER, 122)       \
  X(ERROR_MR_MID_NOT_FOUND, 317)          \
  X(ERROR_INVALID_FLAGS, 1004)            \
  X(ERROR_NO_UNICODE_TRANSLATION, 1113)   \
  X(RPC_S_SERVER_UNAVAILABLE, 1722)

#define QUILL_DEFINE_FACILITY(name, value) constexpr int name = value;
// The suffix is pasted onto the literal, so a row's value must be a bare number and not an
// expression.
#define QUILL_DEFINE_HRESULT(name, value) constexpr HRESULT name = (HRESULT)value##u;
#define QUILL_DEFINE_WIN32_ERROR(name, value) constexpr DWORD name = value;
QUILL_FACILITY_CODES(QUILL_DEFINE_FACILITY)
QUILL_HRESULT_VALUES(QUILL_DEFINE_HRESULT)
QUILL_WIN32_ERRORS(QUILL_DEFINE_WIN32_ERROR)
#undef QUILL_DEFINE_FACILITY
#undef QUILL_DEFINE_HRESULT
#undef QUILL_DEFINE_WIN32_ERROR

#endif
