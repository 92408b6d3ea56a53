// Interlocked arithmetic, the thread's last-error value, system messages and
// the process heap.
#include <cstdlib>

#include "platform/kernel_api.h"
#include "platform/live_counts.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// The process heap's handle: any distinct non-null address serves.
char processHeap;

}  // namespace

LONG WINAPI InterlockedIncrement(LONG volatile* Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

// There is no message table here: system and module messages are never
// found, and message texts supplied by the caller are not formatted.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD, DWORD, LPSTR, DWORD, va_list*) {
  if (dwFlags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))
    SetLastError(ERROR_MR_MID_NOT_FOUND);
  else
    SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

HANDLE WINAPI GetProcessHeap() { return &processHeap; }

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (hHeap != &processHeap) return nullptr;
  SIZE_T size = dwBytes == 0 ? 1 : dwBytes;
  void* block = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, size) : std::malloc(size);
  if (block != nullptr) quill_platform::liveHeapBlocks.fetch_add(1);
  return block;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  if (hHeap != &processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpMem == nullptr) return TRUE;
  std::free(lpMem);
  quill_platform::liveHeapBlocks.fetch_sub(1);
  return TRUE;
}
