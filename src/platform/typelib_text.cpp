// The Western code page and the name hash of type libraries. The hash folds
// each byte's weight into a running value (times 37, from a fixed seed,
// modulo 32 bits), then reduces it modulo 65599; the weights fold letter
// case and accents together, so names that differ only there collide on
// purpose. Seed, factor, modulus and weights were measured from
// LHashValOfNameSys's answers for the neutral locale.
#include "platform/typelib_text.h"

#include "platform/oleaut_api.h"

namespace quill_platform {

namespace {

// The characters of code page 1252 at 0x80..0x9F; the five it leaves
// undefined map to the C1 controls of the same value.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

unsigned char westernByte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (unsigned char)c;
  for (int i = 0; i < 32; ++i)
    if (kWindows1252High[i] == c) return (unsigned char)(0x80 + i);
  return '?';
}

// Each byte's weight in the hash.
const unsigned char kWeights[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,
    32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  0,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  86,  88,  85,  90,  91,  92,  93,  94,  95,
    96,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  86,  88,  85,  90,  123, 124, 125, 126, 127,
    127, 127, 130, 70,  132, 133, 134, 135, 127, 137, 83,  139, 140, 127, 127, 127,
    127, 145, 146, 147, 148, 149, 150, 150, 152, 153, 83,  155, 140, 127, 127, 85,
    160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 65,  171, 172, 150, 174, 175,
    176, 177, 50,  51,  180, 181, 182, 183, 184, 49,  79,  187, 188, 189, 190, 191,
    65,  65,  65,  65,  65,  65,  65,  67,  69,  69,  69,  69,  73,  73,  73,  73,
    68,  78,  79,  79,  79,  79,  79,  215, 79,  85,  85,  85,  85,  85,  222, 223,
    65,  65,  65,  65,  65,  65,  65,  67,  69,  69,  69,  69,  73,  73,  73,  73,
    68,  78,  79,  79,  79,  79,  79,  247, 79,  85,  85,  85,  85,  85,  222, 85,
};

constexpr uint32_t kHashSeed = 0x0DEADBEE;
constexpr uint32_t kHashFactor = 37;
constexpr uint32_t kHashModulus = 65599;
// The high word LHashValOfNameSys gives for the Western locales on 32- and
// 64-bit Windows.
constexpr ULONG kWesternHashHighWord = 0x00100000;

}  // namespace

std::string westernBytes(const OLECHAR* text) {
  std::string bytes;
  for (const OLECHAR* c = text; *c != 0; ++c) {
    bool pair = *c >= 0xD800 && *c <= 0xDBFF && c[1] >= 0xDC00 && c[1] <= 0xDFFF;
    bytes.push_back((char)westernByte(pair ? 0xFFFF : *c));
    if (pair) ++c;  // one character, one '?'
  }
  return bytes;
}

USHORT westernNameHash(const std::string& bytes) {
  uint32_t value = kHashSeed;
  for (unsigned char byte : bytes) value = value * kHashFactor + kWeights[byte];
  return (USHORT)(value % kHashModulus);
}

bool hashesAsWestern(LCID lcid) {
  bool english = (lcid & 0x3FF) == LANG_ENGLISH;  // its primary language
  return lcid == LOCALE_NEUTRAL || lcid == LOCALE_INVARIANT || lcid == LOCALE_USER_DEFAULT ||
         lcid == LOCALE_SYSTEM_DEFAULT || english;
}

}  // namespace quill_platform

ULONG WINAPI LHashValOfNameSys(SYSKIND syskind, LCID lcid, const OLECHAR* szName) {
  using namespace quill_platform;
  if (szName == nullptr || (syskind != SYS_WIN32 && syskind != SYS_WIN64) || !hashesAsWestern(lcid)) return 0;
  return kWesternHashHighWord | westernNameHash(westernBytes(szName));
}
