#include "base/blockCopy.h"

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

// The pieces a probing copy looks at right after copying each, small enough
// to be still in the first-level cache.
constexpr size_t kProbedPiece = size_t(16) << 10;

// Copies bytes with streaming stores, which the caller orders with later
// stores by a fence; plain ones where there is no such store.
void streamBytes(void* dest, const void* src, size_t bytes) {
#ifdef QUILL_STREAMING_STORES
  char* to = static_cast<char*>(dest);
  const char* from = static_cast<const char*>(src);
  // Streaming stores need 16-byte aligned targets: the ragged ends go the
  // ordinary way.
  size_t head = std::min(bytes, (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16);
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
  std::memcpy(to + head + body, from + head + body, bytes - head - body);
#else
  std::memcpy(dest, src, bytes);
#endif
}

void fence() {
#ifdef QUILL_STREAMING_STORES
  // Streamed stores are ordered with later ones only after a fence.
  _mm_sfence();
#endif
}

bool anyNaN(const double* x, size_t n) {
  size_t i = 0;
#ifdef QUILL_STREAMING_STORES
  __m128d seen = _mm_setzero_pd();
  for (; i + 2 <= n; i += 2) {
    __m128d v = _mm_loadu_pd(x + i);
    seen = _mm_or_pd(seen, _mm_cmpunord_pd(v, v));
  }
  if (_mm_movemask_pd(seen) != 0) return true;
#endif
  bool found = false;
  for (; i < n; ++i) found |= x[i] != x[i];
  return found;
}

bool anyEqual(const int* x, size_t n, int value) {
  size_t i = 0;
#ifdef QUILL_STREAMING_STORES
  __m128i wanted = _mm_set1_epi32(value);
  __m128i seen = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    seen = _mm_or_si128(seen, _mm_cmpeq_epi32(v, wanted));
  }
  if (_mm_movemask_epi8(seen) != 0) return true;
#endif
  bool found = false;
  for (; i < n; ++i) found |= x[i] == value;
  return found;
}

// Copies bytes, asking found(piece, bytes) of each piece of the source once
// it is copied; true when one answered true.
template <class Found>
bool copyProbing(void* dest, const void* src, size_t bytes, Found found) {
  char* to = static_cast<char*>(dest);
  const char* from = static_cast<const char*>(src);
  bool streaming = bytes >= kStreamingBytes;
  bool seen = false;
  for (size_t at = 0; at < bytes; at += kProbedPiece) {
    size_t piece = std::min(kProbedPiece, bytes - at);
    if (streaming)
      streamBytes(to + at, from + at, piece);
    else
      std::memcpy(to + at, from + at, piece);
    seen = found(from + at, piece) || seen;
  }
  if (streaming) fence();
  return seen;
}

}  // namespace

void copyBlock(void* dest, const void* src, size_t bytes) {
  if (bytes >= kStreamingBytes) {
    streamBytes(dest, src, bytes);
    fence();
    return;
  }
  std::memcpy(dest, src, bytes);
}

bool copyDoublesFindingNaN(void* dest, const double* src, size_t n) {
  return copyProbing(dest, src, n * sizeof(double), [](const char* piece, size_t bytes) {
    return anyNaN(reinterpret_cast<const double*>(piece), bytes / sizeof(double));
  });
}

bool copyIntsFinding(void* dest, const int* src, size_t n, int value) {
  return copyProbing(dest, src, n * sizeof(int), [value](const char* piece, size_t bytes) {
    return anyEqual(reinterpret_cast<const int*>(piece), bytes / sizeof(int), value);
  });
}
