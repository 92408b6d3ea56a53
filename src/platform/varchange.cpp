// VariantChangeType: conversion between the VARIANT types. Integers,
// currency and decimals travel as exact decimal numbers, R4, R8 and DATE as
// doubles. Results round half to even, like the platform's; a value out of
// the target's range is DISP_E_OVERFLOW and leaves the destination as it was.
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/oleaut_api.h"
#include "platform/owned_values.h"
#include "platform/vartype_rules.h"

namespace {

// Magnitudes are held in 128 bits so that a 96-bit DECIMAL or a 64-bit integer can be scaled or
// shifted with room to spare. The signed form carries integer results, so that one range check can
// cover the signed and unsigned targets alike.
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

constexpr int kMaxDecimalScale = 28;
// 2^96 - 1 is 79228162514264337593543950335, which has 29 digits, but not every 29-digit number is
// below the limit. Digit counts are therefore a first filter, and kDecimalLimit decides.
constexpr int kMaxDecimalDigits = 29;
const u128 kDecimalLimit = (u128)1 << 96;  // DECIMAL magnitudes are below this
constexpr double kDateLow = -657435.0;     // exclusive: before 1 January 100
constexpr double kDateHigh = 2958466.0;    // exclusive: after 31 December 9999

// A value on its way between two types: exact as ±magnitude / 10^scale, or a
// double carrying `digits` significant decimal digits (7 for R4, 15 otherwise).
struct Number {
  bool exact;
  // Meaningful for exact values; a double keeps its sign in `real`, and realNumber leaves this
  // false.
  bool negative;
  u128 magnitude;
  int scale;
  double real;
  int digits;
};

// Drops the sign of zero, so exact values have a single zero and textOf cannot print "-0" for one.
Number exactNumber(bool negative, u128 magnitude, int scale) {
  return Number{true, negative && magnitude != 0, magnitude, scale, 0.0, 0};
}

// Subtracting in unsigned 128-bit arithmetic gives the magnitude of the lowest long long as well:
// 2^63, which negating the long long itself could not represent.
Number signedNumber(long long value) {
  return exactNumber(value < 0, value < 0 ? (u128)0 - (u128)value : (u128)value, 0);
}

Number realNumber(double value, int digits) { return Number{false, false, 0, 0, value, digits}; }

// The result fits in 128 bits up to n = 38; callers have to keep n within that.
u128 powerOfTen(int n) {
  u128 result = 1;
  while (n-- > 0) result *= 10;
  return result;
}

// magnitude / 10^drop, rounded half to even.
u128 dropDigits(u128 magnitude, int drop) {
  if (drop <= 0) return magnitude;
  // A 128-bit magnitude is below 3.5 * 10^38, so dividing by 10^39 or more leaves less than one
  // half, which rounds to 0. Returning here also keeps powerOfTen from overflowing.
  if (drop > 38) return 0;
  u128 divisor = powerOfTen(drop);
  // The divisor is a positive power of ten and so even, which makes `half` exact and a tie
  // detectable by equality. Dropping one digit turns 25 into 2 and 35 into 4.
  u128 quotient = magnitude / divisor, remainder = magnitude % divisor, half = divisor / 2;
  if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
  return quotient;
}

// The magnitude at scale `target`; false when it does not fit in 128 bits.
bool atScale(const Number& n, int target, u128* out) {
  if (target <= n.scale) {
    *out = dropDigits(n.magnitude, n.scale - target);
    return true;
  }
  // Raising the scale multiplies, so 1.5 (15 at scale 1) becomes 15000 at scale 4. After an
  // overflow *out holds a wrapped product and must not be used.
  return !__builtin_mul_overflow(n.magnitude, powerOfTen(target - n.scale), out);
}

// Works for negative values too, because floor goes down and the fraction stays at or above zero:
// -2.5 has floor -3 and fraction 0.5, and since -3 is odd the result is -2.
double roundHalfEven(double value) {
  double floor = std::floor(value), fraction = value - floor;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1.0;
  return floor;
}

std::string digitsOf(u128 magnitude) {
  std::string digits;
  do {
    digits.insert(digits.begin(), (char)('0' + (int)(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return digits;
}

// Goes through text such as "15e-1" for 15 at scale 1, so that from_chars rounds once to the
// nearest double. Converting the magnitude and then dividing by a power of ten could round twice.
double toDouble(const Number& n) {
  if (!n.exact) return n.real;
  std::string text = digitsOf(n.magnitude) + "e-" + std::to_string(n.scale);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return n.negative ? -value : value;
}

bool isZero(const Number& n) { return n.exact ? n.magnitude == 0 : n.real == 0.0; }

// The nearest integer; false when it is far beyond every integer type.
bool toInteger(const Number& n, i128* out) {
  if (n.exact) {
    u128 magnitude = dropDigits(n.magnitude, n.scale);
    *out = n.negative ? -(i128)magnitude : (i128)magnitude;
    return true;
  }
  // Rejects NaN as well as the infinities; a NaN would slip through the comparison below and reach
  // a cast that is undefined for it.
  if (!std::isfinite(n.real)) return false;
  double rounded = roundHalfEven(n.real);
  // The limit of 2^126 keeps the cast inside i128. It is far wider than any target, so
  // storeInteger still has to check the real range.
  if (std::fabs(rounded) >= 0x1p126) return false;
  *out = (i128)rounded;
  return true;
}

struct Range {
  i128 low, high;
};

// Expects an integer type: the default branch stands for VT_UI8, and any other type would get that
// range too. A new integer type has to be added here, in storeInteger and in isIntegerType
// together.
Range rangeOf(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {INT8_MIN, INT8_MAX};
    case VT_UI1: return {0, UINT8_MAX};
    case VT_I2: return {INT16_MIN, INT16_MAX};
    case VT_UI2: return {0, UINT16_MAX};
    case VT_I4: case VT_INT: return {INT32_MIN, INT32_MAX};
    case VT_UI4: case VT_UINT: return {0, UINT32_MAX};
    case VT_I8: return {INT64_MIN, INT64_MAX};
    default: return {0, UINT64_MAX};
  }
}

HRESULT storeInteger(i128 value, VARTYPE vt, VARIANT* out) {
  Range range = rangeOf(vt);
  // Checked before `out` is touched, so a failure leaves it empty. The casts below rely on this
  // check to keep the value unchanged.
  if (value < range.low || value > range.high) return DISP_E_OVERFLOW;
  out->vt = vt;
  switch (vt) {
    case VT_I1: out->cVal = (CHAR)value; break;
    case VT_UI1: out->bVal = (BYTE)value; break;
    case VT_I2: out->iVal = (SHORT)value; break;
    case VT_UI2: out->uiVal = (USHORT)value; break;
    case VT_I4: out->lVal = (LONG)value; break;
    case VT_INT: out->intVal = (INT)value; break;
    case VT_UI4: out->ulVal = (ULONG)value; break;
    case VT_UINT: out->uintVal = (UINT)value; break;
    case VT_I8: out->llVal = (LONGLONG)value; break;
    default: out->ullVal = (ULONGLONG)value; break;
  }
  return S_OK;
}

bool isIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

bool isUnsignedType(VARTYPE vt) {
  return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8;
}

// CY is a 64-bit count of ten-thousandths, so both branches produce the magnitude at scale 4 and
// then apply the sign.
HRESULT toCurrency(const Number& n, CY* out) {
  if (n.exact) {
    u128 magnitude;
    if (!atScale(n, 4, &magnitude)) return DISP_E_OVERFLOW;
    // The negative side reaches one further, to 2^63, as two's complement does. Negation happens
    // in i128 because 2^63 does not fit in a positive LONGLONG.
    u128 limit = n.negative ? (u128)1 << 63 : ((u128)1 << 63) - 1;
    if (magnitude > limit) return DISP_E_OVERFLOW;
    out->int64 = n.negative ? (LONGLONG)(-(i128)magnitude) : (LONGLONG)magnitude;
    return S_OK;
  }
  // The double's own binary value times 10^4, rounded exactly: a product
  // computed in doubles would round first.
  if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
  int exponent = 0;
  // frexp gives a fraction of at least 0.5 and below 1, so multiplying it by 2^53 yields the whole
  // significand as an integer with nothing lost. Times 10000 it stays below 2^67.
  double fraction = std::frexp(std::fabs(n.real), &exponent);
  u128 scaled = (u128)std::ldexp(fraction, 53) * 10000;  // |real| * 10^4 = scaled * 2^(exponent - 53)
  exponent -= 53;
  u128 magnitude = 0;
  if (exponent >= 0) {
    // This bound also protects the shift: a value below 2^67 moved left by at most 40 stays below
    // 2^107 and keeps all its bits.
    if (exponent > 40) return DISP_E_OVERFLOW;  // at least 2^92 / 10^4
    magnitude = scaled << exponent;
  } else if (-exponent < 100) {
    int shift = -exponent;
    magnitude = scaled >> shift;
    // The bits shifted out are compared with half a unit for the half-to-even rule. For 0.03125
    // the shift is 57 and the quotient 312.5, so the tie goes to the even 312, that is 0.0312.
    u128 remainder = scaled - (magnitude << shift), half = (u128)1 << (shift - 1);
    if (remainder > half || (remainder == half && (magnitude & 1) != 0)) ++magnitude;
  }
  bool negative = n.real < 0;
  if (magnitude > (negative ? (u128)1 << 63 : ((u128)1 << 63) - 1)) return DISP_E_OVERFLOW;
  out->int64 = negative ? (LONGLONG)(-(i128)magnitude) : (LONGLONG)magnitude;
  return S_OK;
}

HRESULT exactToDecimal(const Number& n, DECIMAL* out) {
  int scale = n.scale;
  u128 magnitude = n.magnitude;
  if (scale > kMaxDecimalScale) {
    magnitude = dropDigits(magnitude, scale - kMaxDecimalScale);
    scale = kMaxDecimalScale;
  }
  // Too many digits: give up fraction digits until it fits.
  int drop = 0;
  // Each pass rounds the same starting magnitude again with one more digit dropped, since rounding
  // an already rounded value could shift a tie. Twenty-nine nines at scale 28 become 10^28 at
  // scale 27.
  while (dropDigits(magnitude, drop) >= kDecimalLimit) {
    // Only fraction digits may be given up. At scale 0 the first drop already exceeds the scale,
    // so a whole number that is too large overflows.
    if (++drop > scale) return DISP_E_OVERFLOW;
  }
  magnitude = dropDigits(magnitude, drop);
  scale -= drop;
  std::memset(out, 0, sizeof *out);
  out->scale = (BYTE)scale;
  // Tested again here because rounding may have turned a small negative value into zero, after
  // exactNumber had accepted its sign.
  out->sign = (n.negative && magnitude != 0) ? DECIMAL_NEG : 0;
  out->Lo64 = (ULONGLONG)magnitude;
  out->Hi32 = (ULONG)(magnitude >> 64);
  return S_OK;
}

// A double keeps only its significant decimal digits (15, or 7 from R4).
HRESULT toDecimal(const Number& n, DECIMAL* out) {
  if (n.exact) return exactToDecimal(n, out);
  if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
  // Zero has to leave here: the loop that strips trailing zeros from the mantissa would not end
  // for it.
  if (n.real == 0.0) return exactToDecimal(exactNumber(false, 0, 0), out);
  char text[64];
  // Scientific form with digits - 1 places gives exactly `digits` significant digits. The R4
  // nearest to 0.1 prints as 1.000000e-01, so the binary noise past the seventh digit is gone.
  auto end = std::to_chars(text, text + sizeof text, std::fabs(n.real), std::chars_format::scientific,
                           n.digits - 1).ptr;
  *end = '\0';
  char* exponent = std::strchr(text, 'e');
  u128 mantissa = 0;
  for (char* c = text; c < exponent; ++c)
    if (*c != '.') mantissa = mantissa * 10 + (u128)(*c - '0');
  // The mantissa is read as a whole number without its point, so the exponent drops by the places
  // after it. For 1.000000e-01 that is 1000000 with power -7, which the loop below reduces to 1
  // with power -1.
  int power = std::atoi(exponent + 1) - (n.digits - 1);
  while (mantissa % 10 == 0) {
    mantissa /= 10;
    ++power;
  }
  if (power >= 0) {
    // Ends early for exponents as large as 308, for which powerOfTen would overflow without
    // notice. Smaller powers are still checked by the multiplication and the limit.
    if (power > kMaxDecimalDigits) return DISP_E_OVERFLOW;
    u128 magnitude;
    if (__builtin_mul_overflow(mantissa, powerOfTen(power), &magnitude) || magnitude >= kDecimalLimit)
      return DISP_E_OVERFLOW;
    return exactToDecimal(exactNumber(n.real < 0, magnitude, 0), out);
  }
  // The scale may be far above 28 here, as for 1e-30; exactToDecimal rounds it down to 28 places,
  // possibly to zero.
  return exactToDecimal(exactNumber(n.real < 0, mantissa, -power), out);
}

std::string textOf(const Number& n) {
  if (n.exact) {
    std::string digits = digitsOf(n.magnitude);
    // Pads with zeros so that at least one digit stands before the point: 5 at scale 2 becomes
    // "005", which splits into "0" and "05" and prints as 0.05.
    if ((int)digits.size() <= n.scale) digits.insert(0, n.scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - n.scale);
    std::string fraction = digits.substr(digits.size() - n.scale);
    // When the fraction is empty or all zeros the search returns npos, and npos + 1 wraps to 0, so
    // everything is erased and the point is left out. 12500 at scale 4 prints as 1.25.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return (n.negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  }
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, n.real, std::chars_format::general, n.digits).ptr;
  std::string result(text, end);
  for (char& c : result)
    if (c == 'e') c = 'E';
  return result;
}

HRESULT storeText(const std::string& text, VARIANT* out) {
  // Widens char by char, which is right for ASCII, the only text the callers pass.
  std::u16string wide(text.begin(), text.end());
  BSTR result = SysAllocStringLen(wide.data(), (UINT)wide.size());
  if (result == nullptr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = result;
  return S_OK;
}

HRESULT storeNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  if (isIntegerType(vt)) {
    i128 value;
    if (!toInteger(n, &value)) return DISP_E_OVERFLOW;
    return storeInteger(value, vt, out);
  }
  switch (vt) {
    case VT_BOOL:
      out->vt = VT_BOOL;
      // Any value other than zero is true, including fractions such as 0.3 that would round to the
      // integer 0.
      out->boolVal = isZero(n) ? VARIANT_FALSE : VARIANT_TRUE;
      return S_OK;
    case VT_R4: {
      double value = toDouble(n);
      // Checked as a double before narrowing, so too large a value is an overflow and not an
      // infinity. A NaN compares false and passes through.
      if (std::fabs(value) > FLT_MAX) return DISP_E_OVERFLOW;
      out->vt = VT_R4;
      out->fltVal = (FLOAT)value;
      return S_OK;
    }
    case VT_R8:
      out->vt = VT_R8;
      out->dblVal = toDouble(n);
      return S_OK;
    case VT_DATE: {
      double value = toDouble(n);
      // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
      // well.
      if (!(value > kDateLow && value < kDateHigh)) return DISP_E_OVERFLOW;
      out->vt = VT_DATE;
      out->date = value;
      return S_OK;
    }
    case VT_CY: {
      HRESULT hr = toCurrency(n, &out->cyVal);
      if (SUCCEEDED(hr)) out->vt = VT_CY;
      return hr;
    }
    case VT_DECIMAL: {
      // Built in a local because DECIMAL covers the whole VARIANT, including `vt`. The type has to
      // be set after decVal is assigned, or the copy would overwrite it.
      DECIMAL value;
      HRESULT hr = toDecimal(n, &value);
      if (FAILED(hr)) return hr;
      out->decVal = value;
      out->vt = VT_DECIMAL;
      return S_OK;
    }
    case VT_BSTR:
      return storeText(textOf(n), out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The number a numeric VARIANT holds.
HRESULT numberOf(const VARIANT* v, Number* out) {
  switch (v->vt) {
    case VT_EMPTY: *out = exactNumber(false, 0, 0); return S_OK;
    // The cast fixes the sign where plain char is unsigned, so that -1 is not read as 255.
    case VT_I1: *out = signedNumber((signed char)v->cVal); return S_OK;
    case VT_UI1: *out = signedNumber(v->bVal); return S_OK;
    case VT_I2: *out = signedNumber(v->iVal); return S_OK;
    case VT_UI2: *out = signedNumber(v->uiVal); return S_OK;
    case VT_I4: *out = signedNumber(v->lVal); return S_OK;
    case VT_UI4: *out = signedNumber(v->ulVal); return S_OK;
    case VT_INT: *out = signedNumber(v->intVal); return S_OK;
    case VT_UINT: *out = signedNumber(v->uintVal); return S_OK;
    case VT_I8: *out = signedNumber(v->llVal); return S_OK;
    // Bypasses signedNumber, whose long long parameter would turn values from 2^63 up into
    // negative ones.
    case VT_UI8: *out = exactNumber(false, v->ullVal, 0); return S_OK;
    // VARIANT_TRUE is -1, so True becomes -1 in the signed and floating types; convert handles the
    // unsigned ones before this point.
    case VT_BOOL: *out = signedNumber(v->boolVal); return S_OK;
    case VT_R4: *out = realNumber(v->fltVal, 7); return S_OK;
    case VT_R8: *out = realNumber(v->dblVal, 15); return S_OK;
    case VT_DATE: *out = realNumber(v->date, 15); return S_OK;
    case VT_CY: {
      LONGLONG value = v->cyVal.int64;
      *out = exactNumber(value < 0, value < 0 ? (u128)0 - (u128)value : (u128)value, 4);
      return S_OK;
    }
    case VT_DECIMAL: {
      const DECIMAL& d = v->decVal;
      // Refuses a scale above 28 or stray sign bits, so later code can count on a magnitude below
      // 2^96 and a valid scale.
      if (d.scale > kMaxDecimalScale || (d.sign & ~DECIMAL_NEG) != 0) return E_INVALIDARG;
      *out = exactNumber(d.sign != 0, ((u128)d.Hi32 << 64) | d.Lo64, d.scale);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Only `a` is lowered, so `b` must be given in lower case.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)a[i]) != b[i]) return false;
  return true;
}

// Decimal text with '.', an optional sign and an optional exponent,
// surrounded by blanks. Exact when it fits a DECIMAL, a double otherwise.
HRESULT parseNumber(const std::string& text, Number* out) {
  size_t i = 0, n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t start = i;
  u128 mantissa = 0;
  int significant = 0, fractionDigits = 0, digitCount = 0;
  bool inFraction = false, tooLong = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c == '.' && !inFraction) {
      inFraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    ++digitCount;
    if (inFraction) ++fractionDigits;
    // Leading zeros are not significant, but those after the point still count in fractionDigits:
    // 0.005 gives mantissa 5 with three fraction digits. At most 29 digits are gathered, which
    // fits in 128 bits.
    if (mantissa != 0 || c != '0') {
      if (++significant > kMaxDecimalDigits) tooLong = true;
      if (!tooLong) mantissa = mantissa * 10 + (u128)(c - '0');
    }
  }
  // At least one digit is needed on either side of the point: ".5" and "5." pass, while an empty
  // text, "-" and "." do not.
  if (digitCount == 0) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    bool negativeExponent = false;
    if (e < n && (text[e] == '+' || text[e] == '-')) negativeExponent = text[e++] == '-';
    if (e == n || text[e] < '0' || text[e] > '9') return DISP_E_TYPEMISMATCH;
    for (; e < n && text[e] >= '0' && text[e] <= '9'; ++e)
      if (exponent < 100000) exponent = exponent * 10 + (text[e] - '0');
    if (negativeExponent) exponent = -exponent;
    i = e;
  }
  if (i != n) return DISP_E_TYPEMISMATCH;
  // Combines both shifts of the point: "1.5e3" has mantissa 15 and power 3 - 1 = 2, giving 1500 at
  // scale 0, while "2.50" has power -2 and becomes 250 at scale 2.
  long power = exponent - fractionDigits;
  u128 magnitude = mantissa;
  // With a power of 0 or less the mantissa is not compared with kDecimalLimit, so an exact value
  // may be slightly too large for a DECIMAL; exactToDecimal then gives up fraction digits or
  // reports overflow.
  if (!tooLong && power >= -kMaxDecimalScale && power <= kMaxDecimalDigits &&
      (power <= 0 || (!__builtin_mul_overflow(mantissa, powerOfTen((int)power), &magnitude) &&
                      magnitude < kDecimalLimit))) {
    *out = exactNumber(negative, magnitude, power < 0 ? (int)-power : 0);
    return S_OK;
  }
  double value;
  // Starts after the sign, because from_chars does not accept a leading '+'; the sign is applied
  // to the result.
  auto result = std::from_chars(text.data() + start, text.data() + n, value);
  if (result.ec != std::errc()) return DISP_E_OVERFLOW;
  *out = realNumber(negative ? -value : value, 15);
  return S_OK;
}

// The ASCII text of a BSTR; false for other text.
bool narrowText(BSTR text, std::string* out) {
  UINT n = SysStringLen(text);
  for (UINT i = 0; i < n; ++i) {
    if (text[i] >= 0x80) return false;
    out->push_back((char)text[i]);
  }
  return true;
}

std::string withoutSurroundingBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  size_t last = text.find_last_not_of(" \t\r\n");
  // Blank text has to be caught here, since substr with npos as its start would throw. The empty
  // result then fails in parseNumber as a type mismatch.
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The words True and False stand alone; a number may have blanks around it.
HRESULT textToValue(BSTR text, VARTYPE vt, VARIANT* out) {
  std::string narrow;
  if (vt == VT_DATE || !narrowText(text, &narrow)) return DISP_E_TYPEMISMATCH;
  // Compared before blanks are removed, so " true " is not a word and fails as a number. For
  // targets other than VT_BOOL the words are a type mismatch too.
  bool isTrue = equalsIgnoringCase(narrow, "true");
  if (vt == VT_BOOL && (isTrue || equalsIgnoringCase(narrow, "false"))) {
    out->vt = VT_BOOL;
    out->boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  Number n;
  HRESULT hr = parseNumber(withoutSurroundingBlanks(narrow), &n);
  return FAILED(hr) ? hr : storeNumber(n, vt, out);
}

// A null interface converts to a null of the other type. Otherwise the reference that
// QueryInterface adds passes to `out`, which becomes responsible for releasing it.
HRESULT queryInterface(IUnknown* unknown, VARTYPE vt, VARIANT* out) {
  void* result = nullptr;
  if (unknown != nullptr &&
      FAILED(unknown->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result)))
    return DISP_E_TYPEMISMATCH;
  out->vt = vt;
  out->punkVal = static_cast<IUnknown*>(result);
  return S_OK;
}

// An object converts through its value property, once.
HRESULT valueProperty(IDispatch* object, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  if (object == nullptr || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
  DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &noArguments, &value,
                              nullptr, nullptr);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  // The added flag stops a second step: if the property yields another object, its own value
  // property is not asked for. `out` is still empty, so replacing its contents releases nothing.
  hr = VariantChangeTypeEx(out, &value, lcid, flags | VARIANT_NOVALUEPROP, vt);
  VariantClear(&value);
  return hr;
}

// Converts a by-value VARIANT of another type into `out`, which is empty.
HRESULT convert(const VARIANT* value, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  // Arrays convert to nothing else; an array whose type equals the target is copied by the caller
  // and does not get here.
  if ((value->vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  switch (value->vt) {
    case VT_EMPTY:
      // Handled apart because numberOf reads an empty VARIANT as zero, which would give the text
      // "0".
      if (vt == VT_BSTR) return storeText("", out);
      break;
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    case VT_BSTR:
      return textToValue(value->bstrVal, vt, out);
    case VT_DISPATCH:
      if (vt == VT_UNKNOWN) return queryInterface(value->punkVal, vt, out);
      return valueProperty(value->pdispVal, lcid, flags, vt, out);
    case VT_UNKNOWN:
      if (vt == VT_DISPATCH) return queryInterface(value->punkVal, vt, out);
      return DISP_E_TYPEMISMATCH;
    case VT_BOOL:
      // Without either flag a boolean goes on as a number and becomes "-1" or "0".
      if (vt == VT_BSTR && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)))
        return storeText(value->boolVal ? "True" : "False", out);
      // True is all bits set, in the unsigned types too.
      if (isUnsignedType(vt)) {
        // The value is sign-extended to 64 bits and then masked with the type's maximum, so True
        // gives 255 for VT_UI1 and 65535 for VT_UI2. Going through numberOf, -1 would be out of
        // range.
        ULONGLONG bits = (ULONGLONG)(LONGLONG)value->boolVal & (ULONGLONG)rangeOf(vt).high;
        return storeInteger((i128)bits, vt, out);
      }
      break;
    case VT_DATE:
      if (vt == VT_BSTR) return DISP_E_TYPEMISMATCH;
      break;
    default:
      break;
  }
  Number n;
  HRESULT hr = numberOf(value, &n);
  return FAILED(hr) ? hr : storeNumber(n, vt, out);
}

}  // namespace

HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                                   VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // The source type is checked before VariantCopyInd follows any reference in it.
  if (!quill_platform::isValidVariantType(pvarSrc->vt) || !quill_platform::isValidVariantType(vt))
    return DISP_E_BADVARTYPE;
  if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;

  // Work on a by-value copy so that the destination may be the source.
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, pvarSrc);
  if (FAILED(hr)) return hr;
  // Equal types need no conversion, so the copy itself is the result. This is how arrays, VT_NULL
  // and VT_ERROR succeed when the target is their own type.
  if (value.vt != vt) {
    VARIANT result;
    VariantInit(&result);
    hr = convert(&value, lcid, wFlags, vt, &result);
    // The source copy is released whether or not the conversion worked; `result` holds its own
    // string or reference and does not depend on it.
    VariantClear(&value);
    if (FAILED(hr)) return hr;
    // A plain struct copy hands over ownership, so `result` must not be cleared afterwards.
    value = result;
  }
  // The destination is cleared only now, after every conversion error has returned. replaceVariant
  // takes over `value` and releases it if the destination cannot be cleared.
  return quill_platform::replaceVariant(pvargDest, &value);
}

HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest, VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  // The locale matters just for reading an object's value property; number and text conversions
  // here do not use it.
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
