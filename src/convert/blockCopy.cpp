#include "convert/blockCopy.h"

#include <algorithm>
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

// What a copy looks for in the values it copies: nothing, a NaN among
// doubles, or one int value.
struct NoProbe {
  bool scalar(const char*, size_t) const { return false; }
#ifdef QUILL_STREAMING_STORES
  __m128i vector(__m128i) const { return _mm_setzero_si128(); }
#endif
};

struct NaNProbe {
  bool scalar(const char* bytes, size_t n) const {
    bool found = false;
    for (size_t i = 0; i + sizeof(double) <= n; i += sizeof(double)) {
      double x;
      std::memcpy(&x, bytes + i, sizeof x);
      found |= x != x;
    }
    return found;
  }
#ifdef QUILL_STREAMING_STORES
  __m128i vector(__m128i v) const {
    __m128d d = _mm_castsi128_pd(v);
    return _mm_castpd_si128(_mm_cmpunord_pd(d, d));
  }
#endif
};

struct IntProbe {
  int value;
  bool scalar(const char* bytes, size_t n) const {
    bool found = false;
    for (size_t i = 0; i + sizeof(int) <= n; i += sizeof(int)) {
      int x;
      std::memcpy(&x, bytes + i, sizeof x);
      found |= x == value;
    }
    return found;
  }
#ifdef QUILL_STREAMING_STORES
  __m128i vector(__m128i v) const { return _mm_cmpeq_epi32(v, _mm_set1_epi32(value)); }
#endif
};

// memcpy of bytes; true when the probe finds what it looks for among the
// values copied, which it sees as they pass (elements must not straddle the
// 16-byte pieces: dest and src aligned to the element size).
template <class Probe>
bool copyLooking(void* dest, const void* src, size_t bytes, const Probe& probe) {
#ifdef QUILL_STREAMING_STORES
  if (bytes >= kStreamingBytes) {
    char* to = static_cast<char*>(dest);
    const char* from = static_cast<const char*>(src);
    // Streaming stores need 16-byte aligned targets: the ragged ends go the
    // ordinary way.
    size_t head = (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16;
    std::memcpy(to, from, head);
    bool found = probe.scalar(from, head);
    size_t body = (bytes - head) / 64 * 64;
    __m128i seen = _mm_setzero_si128();
    for (size_t i = head; i < head + body; i += 64) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
      seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(probe.vector(a), probe.vector(b)),
                                             _mm_or_si128(probe.vector(c), probe.vector(d))));
    }
    // Streamed stores are ordered with later ones only after a fence.
    _mm_sfence();
    size_t done = head + body;
    std::memcpy(to + done, from + done, bytes - done);
    return found || _mm_movemask_epi8(seen) != 0 || probe.scalar(from + done, bytes - done);
  }
#endif
  std::memcpy(dest, src, bytes);
  return probe.scalar(static_cast<const char*>(src), bytes);
}

}  // namespace

void copyBlock(void* dest, const void* src, size_t bytes) { copyLooking(dest, src, bytes, NoProbe()); }

bool copyDoublesFindingNaN(void* dest, const double* src, size_t n) {
  return copyLooking(dest, src, n * sizeof(double), NaNProbe());
}

bool copyIntsFinding(void* dest, const int* src, size_t n, int value) {
  return copyLooking(dest, src, n * sizeof(int), IntProbe{value});
}
