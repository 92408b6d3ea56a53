// Scalar types, calling conventions and the handful of base macros of the
// Windows API, sized as on 64-bit Windows (LONG is 32 bits, OLECHAR 16).
#ifndef QUILL_PLATFORM_BASE_TYPES_H
#define QUILL_PLATFORM_BASE_TYPES_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Calling conventions only matter on 32-bit Windows; here they are empty.
#define WINAPI
#define WINAPIV
#define CALLBACK
#define STDAPICALLTYPE
#define STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE

#define EXTERN_C extern "C"
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define THIS_
#define THIS void
#define interface struct

// Declares one of the platform's C functions from a (result, name, parameters)
// row of the function lists in the other headers.
#define QUILL_DECLARE_FUNCTION(result, name, params) EXTERN_C result WINAPI name params;
// Defines a constant from a (type, name, value) row of the constant lists.
#define QUILL_DEFINE_CONSTANT(type, name, value) constexpr type name = (type)(value);

// Windows defines these as macros; R's headers #undef them before declaring
// Rboolean, so they must stay macros here too.
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// Every scalar type of the layer: name and definition. Pointer types follow
// the types they point to.
#define QUILL_SCALAR_TYPES(X)          \
  X(BYTE, uint8_t)                     \
  X(UCHAR, uint8_t)                    \
  X(BOOLEAN, uint8_t)                  \
  X(CHAR, char)                        \
  X(WORD, uint16_t)                    \
  X(SHORT, int16_t)                    \
  X(USHORT, uint16_t)                  \
  X(INT, int)                          \
  X(UINT, unsigned int)                \
  X(LONG, int32_t)                     \
  X(ULONG, uint32_t)                   \
  X(DWORD, uint32_t)                   \
  X(BOOL, int)                         \
  X(LONGLONG, int64_t)                 \
  X(ULONGLONG, uint64_t)               \
  X(LONG64, int64_t)                   \
  X(ULONG64, uint64_t)                 \
  X(DWORDLONG, uint64_t)               \
  X(INT_PTR, intptr_t)                 \
  X(UINT_PTR, uintptr_t)               \
  X(LONG_PTR, intptr_t)                \
  X(ULONG_PTR, uintptr_t)              \
  X(DWORD_PTR, uintptr_t)              \
  X(SIZE_T, size_t)                    \
  X(FLOAT, float)                      \
  X(DOUBLE, double)                    \
  X(WCHAR, char16_t)                   \
  X(OLECHAR, char16_t)                 \
  X(HRESULT, LONG)                     \
  X(SCODE, LONG)                       \
  X(LCID, DWORD)                       \
  X(LANGID, WORD)                      \
  X(PVOID, void*)                      \
  X(LPVOID, void*)                     \
  X(LPCVOID, const void*)              \
  X(HANDLE, void*)                     \
  X(PBYTE, BYTE*)                      \
  X(LPBYTE, BYTE*)                     \
  X(PSHORT, SHORT*)                    \
  X(PUSHORT, USHORT*)                  \
  X(PINT, INT*)                        \
  X(PUINT, UINT*)                      \
  X(PLONG, LONG*)                      \
  X(LPLONG, LONG*)                     \
  X(PULONG, ULONG*)                    \
  X(PDWORD, DWORD*)                    \
  X(LPDWORD, DWORD*)                   \
  X(LPBOOL, BOOL*)                     \
  X(PBOOL, BOOL*)                      \
  X(LPSTR, CHAR*)                      \
  X(LPCSTR, const CHAR*)               \
  X(LPCCH, const CHAR*)                \
  X(PCHAR, CHAR*)                      \
  X(LPWSTR, WCHAR*)                    \
  X(LPCWSTR, const WCHAR*)             \
  X(LPCWCH, const WCHAR*)              \
  X(PWSTR, WCHAR*)                     \
  X(PCWSTR, const WCHAR*)              \
  X(LPOLESTR, OLECHAR*)                \
  X(LPCOLESTR, const OLECHAR*)         \
  X(BSTR, OLECHAR*)                    \
  X(LPBSTR, BSTR*)

#define QUILL_DEFINE_TYPE(name, definition) typedef definition name;
QUILL_SCALAR_TYPES(QUILL_DEFINE_TYPE)
#undef QUILL_DEFINE_TYPE

// Wide literals are UTF-16 here, as on Windows.
#define OLESTR(str) u##str

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))

#endif
