#include "base/blockCopy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILL_STREAMING_STORES 1
#endif

namespace {

// Below this a block fits the caches, where plain stores are as fast and
// leave the copy there for whoever reads it next.
constexpr size_t kStreamingBytes = size_t(1) << 20;

}  // namespace

void copyBlock(void* dest, const void* src, size_t bytes) {
#ifdef QUILL_STREAMING_STORES
  if (bytes >= kStreamingBytes) {
    char* to = static_cast<char*>(dest);
    const char* from = static_cast<const char*>(src);
    // Streaming stores need 16-byte aligned targets: the ragged ends go the
    // ordinary way.
    size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
    std::memcpy(to, from, head);
    size_t body = (bytes - head) / 64 * 64;
    for (size_t i = head; i < head + body; i += 64) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    // Streamed stores are ordered with later ones only after a fence.
    _mm_sfence();
    std::memcpy(to + head + body, from + head + body, bytes - head - body);
    return;
  }
#endif
  std::memcpy(dest, src, bytes);
}
