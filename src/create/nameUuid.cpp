// Name-based UUIDs (version 5): the SHA-1 of a namespace UUID followed by a
// name, with the version and variant bits set, so that a class keeps its
// identifier from one session to the next.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "registration.h"

namespace {

uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void sha1(const std::vector<uint8_t>& message, uint8_t digest[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<uint8_t> data = message;
  uint64_t bits = (uint64_t)message.size() * 8;
  data.push_back(0x80);
  while (data.size() % 64 != 56) data.push_back(0);
  for (int i = 7; i >= 0; --i) data.push_back((uint8_t)(bits >> (8 * i)));
  for (size_t block = 0; block < data.size(); block += 64) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
      w[t] = (uint32_t)data[block + 4 * t] << 24 | (uint32_t)data[block + 4 * t + 1] << 16 |
             (uint32_t)data[block + 4 * t + 2] << 8 | (uint32_t)data[block + 4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t next = rotateLeft(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
}

// A GUID's bytes in network order, as UUIDs are hashed.
void networkBytes(const GUID& guid, uint8_t out[16]) {
  for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(guid.Data1 >> (24 - 8 * i));
  out[4] = (uint8_t)(guid.Data2 >> 8);
  out[5] = (uint8_t)guid.Data2;
  out[6] = (uint8_t)(guid.Data3 >> 8);
  out[7] = (uint8_t)guid.Data3;
  std::memcpy(out + 8, guid.Data4, 8);
}

}  // namespace

// The braced text of the version-5 UUID of `name` (its bytes as given) in
// the namespace `namespaceText`.
extern "C" SEXP R_nameBasedUuid(SEXP namespaceText, SEXP name) {
  GUID space = guidFromR(namespaceText);
  if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1 || STRING_ELT(name, 0) == NA_STRING)
    Rf_error("A name must be one string");
  const char* text = CHAR(STRING_ELT(name, 0));
  std::vector<uint8_t> message(16);
  networkBytes(space, message.data());
  message.insert(message.end(), text, text + std::strlen(text));
  uint8_t digest[20];
  sha1(message, digest);
  digest[6] = (uint8_t)((digest[6] & 0x0F) | 0x50);
  digest[8] = (uint8_t)((digest[8] & 0x3F) | 0x80);
  char braced[39];
  std::snprintf(braced, sizeof braced, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return Rf_mkString(braced);
}
