// The base services: code page conversion, system messages, interlocked
// arithmetic, the thread's last-error value and the process heap.
#ifndef QUILL_PLATFORM_KERNEL_API_H
#define QUILL_PLATFORM_KERNEL_API_H

#include "platform/status_codes.h"

// Holds the constants and the function signatures as two X-macro lists and expands each one once,
// so adding a row is enough to declare a new name. A row gives X a type, a name and then a value
// or a parameter list; the list's own parentheses keep its commas within that third argument. The
// heap functions work as a set: HeapAlloc and HeapFree accept only the handle that GetProcessHeap
// returns. HeapFree and FormatMessageA report failures through the value that GetLastError reads.
#define QUILL_KERNEL_CONSTANTS(X)                           \
  X(UINT, CP_ACP, 0)                                        \
  X(UINT, CP_OEMCP, 1)                                      \
  X(UINT, CP_THREAD_ACP, 3)                                 \
  X(UINT, CP_UTF8, 65001)                                   \
  X(DWORD, MB_PRECOMPOSED, 0x1)                             \
  X(DWORD, MB_COMPOSITE, 0x2)                               \
  X(DWORD, MB_USEGLYPHCHARS, 0x4)                           \
  X(DWORD, MB_ERR_INVALID_CHARS, 0x8)                       \
  X(DWORD, WC_COMPOSITECHECK, 0x200)                        \
  X(DWORD, WC_DISCARDNS, 0x10)                              \
  X(DWORD, WC_SEPCHARS, 0x20)                               \
  X(DWORD, WC_DEFAULTCHAR, 0x40)                            \
  X(DWORD, WC_ERR_INVALID_CHARS, 0x80)                      \
  X(DWORD, WC_NO_BEST_FIT_CHARS, 0x400)                     \
  X(DWORD, FORMAT_MESSAGE_ALLOCATE_BUFFER, 0x100)           \
  X(DWORD, FORMAT_MESSAGE_IGNORE_INSERTS, 0x200)            \
  X(DWORD, FORMAT_MESSAGE_FROM_STRING, 0x400)               \
  X(DWORD, FORMAT_MESSAGE_FROM_HMODULE, 0x800)              \
  X(DWORD, FORMAT_MESSAGE_FROM_SYSTEM, 0x1000)              \
  X(DWORD, FORMAT_MESSAGE_ARGUMENT_ARRAY, 0x2000)           \
  X(DWORD, FORMAT_MESSAGE_MAX_WIDTH_MASK, 0xff)             \
  X(DWORD, HEAP_NO_SERIALIZE, 0x1)                          \
  X(DWORD, HEAP_GENERATE_EXCEPTIONS, 0x4)                   \
  X(DWORD, HEAP_ZERO_MEMORY, 0x8)
// The CP_ values are plain numbers, not bits to combine: CP_THREAD_ACP is 3 but does not mean 1
// and 2 together. The other groups are flags, and their bits have meaning only to their own
// functions, since 0x8 is both MB_ERR_INVALID_CHARS and HEAP_ZERO_MEMORY.
// FORMAT_MESSAGE_MAX_WIDTH_MASK takes the whole low byte, so the flags beside it start at 0x100.
// Backslashes join the list into one line, so a // comment inside it would swallow every row after
// it.
QUILL_KERNEL_CONSTANTS(QUILL_DEFINE_CONSTANT)

#define QUILL_KERNEL_FUNCTIONS(X)                                                       \
  X(int, MultiByteToWideChar,                                                           \
    (UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,               \
     LPWSTR lpWideCharStr, int cchWideChar))                                            \
  X(int, WideCharToMultiByte,                                                           \
    (UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,               \
     LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar)) \
  X(DWORD, FormatMessageA,                                                              \
    (DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,            \
     LPSTR lpBuffer, DWORD nSize, va_list * Arguments))                                 \
  X(LONG, InterlockedIncrement, (LONG volatile * Addend))                               \
  X(LONG, InterlockedDecrement, (LONG volatile * Addend))                               \
  X(DWORD, GetLastError, ())                                                            \
  X(void, SetLastError, (DWORD dwErrCode))                                              \
  X(HANDLE, GetProcessHeap, ())                                                         \
  X(LPVOID, HeapAlloc, (HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes))                   \
  X(BOOL, HeapFree, (HANDLE hHeap, DWORD dwFlags, LPVOID lpMem))
QUILL_KERNEL_FUNCTIONS(QUILL_DECLARE_FUNCTION)

#endif
