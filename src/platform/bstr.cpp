// BSTRs: a 32-bit byte count stored just before the characters, and a NUL
// character after them that the count does not include. The block starts
// 8 bytes before the characters so that they stay 8-byte aligned.
#include <cstdlib>
#include <cstring>

#include "platform/live_counts.h"
#include "platform/oleaut_api.h"
#include "platform/owned_values.h"

namespace {

constexpr size_t kHeader = 8;
// Largest byte count whose block size still fits the 32-bit count field.
constexpr UINT kMaxBytes = 0xFFFFFFFFu - kHeader - sizeof(OLECHAR);

char* blockOf(BSTR bstr) { return reinterpret_cast<char*>(bstr) - kHeader; }

// A new BSTR of `bytes` bytes, zero-filled, or NULL when out of memory.
BSTR allocateBytes(UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  char* block = static_cast<char*>(std::calloc(1, kHeader + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  DWORD count = bytes;
  std::memcpy(block + kHeader - sizeof(DWORD), &count, sizeof(DWORD));
  quill_platform::liveBstrs.fetch_add(1);
  return reinterpret_cast<BSTR>(block + kHeader);
}

}  // namespace

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) {
  BSTR result = allocateBytes(len);
  if (result != nullptr && psz != nullptr) std::memcpy(result, psz, len);
  return result;
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(strIn), ui * (UINT)sizeof(OLECHAR));
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  UINT n = 0;
  while (psz[n] != 0) ++n;
  return SysAllocStringLen(psz, n);
}

UINT WINAPI SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD count;
  std::memcpy(&count, blockOf(bstr) + kHeader - sizeof(DWORD), sizeof(DWORD));
  return count;
}

UINT WINAPI SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / (UINT)sizeof(OLECHAR); }

void WINAPI SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  std::free(blockOf(bstrString));
  quill_platform::liveBstrs.fetch_sub(1);
}

BSTR quill_platform::copyBstr(BSTR text) {
  return text == nullptr ? nullptr : SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
}
