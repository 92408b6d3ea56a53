/*
 * Runs VariantChangeType over a table of conversions, then over cases the table cannot express,
 * such as who frees a replaced string and what happens to references, locked arrays and objects. A
 * row's source becomes a VARIANT through make, is converted once into a separate destination and
 * once in place, and the outcome is turned by describe into text such as "I4 2". checkAnswer
 * compares that text and the status with the row, or under Wine follows the row's onWine mark. A
 * failed conversion must leave the destination as it was, so the caller passes in the text it had
 * before.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "test_support.h"

namespace {

class VariantChangeTypeTest : public LiveCountsTest {};

// A source value of a table row.
struct Source {
  // Decides which of the fields below make reads; the others stay zero or null.
  VARTYPE vt;
  // Whole numbers and booleans, a currency in ten-thousandths, or the signed mantissa of a
  // decimal.
  long long integer;
  // The value of a float, double or date; for VT_DECIMAL it carries the scale instead.
  double real;
  // Read for VT_BSTR alone, where make allocates a BSTR from it; the row does not own it.
  const OLECHAR* text;
};

// make casts v to the type's own width, so Int(VT_UI8, -1) stands for 18446744073709551615, which
// a long long cannot hold directly.
Source Int(VARTYPE vt, long long v) { return {vt, v, 0, nullptr}; }
Source Real(VARTYPE vt, double v) { return {vt, 0, v, nullptr}; }
// The amount times 10,000, as CY stores it: Currency(15001) is 1.5001.
Source Currency(long long scaled) { return {VT_CY, scaled, 0, nullptr}; }
// The value is mantissa / 10^scale, so Decimal(-12345, 2) is -123.45. The scale travels in the
// double field, which holds such small integers exactly.
Source Decimal(long long mantissa, int scale) { return {VT_DECIMAL, mantissa, (double)scale, nullptr}; }
Source Text(const OLECHAR* text) { return {VT_BSTR, 0, 0, text}; }
Source Bool(short v) { return {VT_BOOL, v, 0, nullptr}; }
Source Empty() { return {VT_EMPTY, 0, 0, nullptr}; }
Source Null() { return {VT_NULL, 0, 0, nullptr}; }

// Builds the VARIANT a row describes. A VT_BSTR result owns a fresh string, so the caller must
// clear it or have a conversion replace it.
VARIANT make(const Source& s) {
  VARIANT v;
  VariantInit(&v);
  switch (s.vt) {
    case VT_I1: v.cVal = (CHAR)s.integer; break;
    case VT_UI1: v.bVal = (BYTE)s.integer; break;
    case VT_I2: v.iVal = (SHORT)s.integer; break;
    case VT_UI2: v.uiVal = (USHORT)s.integer; break;
    case VT_I4: v.lVal = (LONG)s.integer; break;
    case VT_UI4: v.ulVal = (ULONG)s.integer; break;
    case VT_INT: v.intVal = (INT)s.integer; break;
    case VT_UINT: v.uintVal = (UINT)s.integer; break;
    case VT_I8: v.llVal = s.integer; break;
    case VT_UI8: v.ullVal = (ULONGLONG)s.integer; break;
    case VT_R4: v.fltVal = (FLOAT)s.real; break;
    case VT_R8: v.dblVal = s.real; break;
    case VT_DATE: v.date = s.real; break;
    case VT_CY: v.cyVal.int64 = s.integer; break;
    case VT_BOOL: v.boolVal = (VARIANT_BOOL)s.integer; break;
    case VT_BSTR: v.bstrVal = SysAllocString(s.text); break;
    case VT_DECIMAL:
      v.decVal.Hi32 = 0;
      // A DECIMAL keeps its sign apart from its digits: Decimal(-25, 1) becomes Lo64 25, scale 1
      // and DECIMAL_NEG, which is -2.5.
      v.decVal.Lo64 = (ULONGLONG)std::llabs(s.integer);
      v.decVal.scale = (BYTE)s.real;
      v.decVal.sign = s.integer < 0 ? DECIMAL_NEG : 0;
      break;
    // VT_EMPTY and VT_NULL have no value to store. VT_ERROR and VT_HRESULT land here too and carry
    // their type alone, which is what their rows expect to be refused.
    default: break;
  }
  // vt shares its storage with the reserved word of decVal, which the decimal branch leaves alone,
  // so setting the type here does not disturb the digits, scale or sign.
  v.vt = s.vt;
  return v;
}

// "TYPE value", the form the expectations are written in.
std::string describe(const VARIANT& v) {
  // Enough for the longest number printed below, a decimal with a full Hi32 and Lo64, which takes
  // under 50 characters. Strings do not go through this buffer.
  char buf[128];
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    // The cast through signed char keeps -128 from printing as 128 where plain char is unsigned.
    case VT_I1: std::snprintf(buf, sizeof buf, "I1 %d", (int)(signed char)v.cVal); break;
    case VT_UI1: std::snprintf(buf, sizeof buf, "UI1 %u", (unsigned)v.bVal); break;
    case VT_I2: std::snprintf(buf, sizeof buf, "I2 %d", (int)v.iVal); break;
    case VT_UI2: std::snprintf(buf, sizeof buf, "UI2 %u", (unsigned)v.uiVal); break;
    case VT_I4: std::snprintf(buf, sizeof buf, "I4 %d", (int)v.lVal); break;
    case VT_UI4: std::snprintf(buf, sizeof buf, "UI4 %u", (unsigned)v.ulVal); break;
    case VT_INT: std::snprintf(buf, sizeof buf, "INT %d", v.intVal); break;
    case VT_UINT: std::snprintf(buf, sizeof buf, "UINT %u", v.uintVal); break;
    case VT_I8: std::snprintf(buf, sizeof buf, "I8 %lld", (long long)v.llVal); break;
    case VT_UI8: std::snprintf(buf, sizeof buf, "UI8 %llu", (unsigned long long)v.ullVal); break;
    // Nine significant digits tell any two floats apart, and seventeen any two doubles, so a
    // result one unit off in the last place does not pass as equal.
    case VT_R4: std::snprintf(buf, sizeof buf, "R4 %.9g", (double)v.fltVal); break;
    case VT_R8: std::snprintf(buf, sizeof buf, "R8 %.17g", v.dblVal); break;
    case VT_DATE: std::snprintf(buf, sizeof buf, "DATE %.17g", v.date); break;
    case VT_CY: std::snprintf(buf, sizeof buf, "CY %lld", (long long)v.cyVal.int64); break;
    // Prints the stored number rather than a word, so a true stored as 1 instead of -1 shows up as
    // a mismatch.
    case VT_BOOL: std::snprintf(buf, sizeof buf, "BOOL %d", (int)v.boolVal); break;
    case VT_DECIMAL:
      // The 96-bit mantissa is printed as its upper 32 and lower 64 bits, not as one number: 1e20
      // is 5 * 2^64 + 7766279631452241920 and reads "DECIMAL 5:7766279631452241920 e-0".
      std::snprintf(buf, sizeof buf, "DECIMAL %s%u:%llu e-%u", v.decVal.sign ? "-" : "", (unsigned)v.decVal.Hi32,
                    (unsigned long long)v.decVal.Lo64, (unsigned)v.decVal.scale);
      break;
    case VT_BSTR: {
      std::string text = "BSTR ";
      // Narrows unit by unit, which suffices for the ASCII text in the table. The length of a null
      // BSTR is 0, so null and empty strings both give "BSTR ".
      for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i) text += (char)v.bstrVal[i];
      return text;
    }
    default: std::snprintf(buf, sizeof buf, "vt %u", (unsigned)v.vt); break;
  }
  return buf;
}

// How Wine's oleaut32 answers a row where it differs from the expectation.
enum class OnWine {
  same,
  // Succeeds where the documentation has DISP_E_OVERFLOW: "The data pointed
  // to by pvarSrc does not fit in the destination type" (VariantChangeType;
  // VarI4FromR8 for NaN, VarI4FromUI4 and VarI8FromUI8, which Wine's own
  // functions of those names do answer, for the others). The documented
  // answer is the expectation; Wine's is checked as it stands.
  succeeds,
  // Succeeds with other digits, where the documentation names none: Wine
  // keeps 16 significant digits of a double in a DECIMAL (our layer 15, the
  // digits both show for a double as text), and its reading of text is a
  // unit in the last place off. Checked on our layer only; Wine's differing
  // answer is checked to still differ.
  otherDigits,
};

struct Row {
  Source source;
  VARTYPE target;
  // The status wanted everywhere except under Wine in a row marked otherwise.
  HRESULT status;
  const char* expected;  // the result; for failures the destination is checked unchanged
  OnWine onWine = OnWine::same;
};

// NaN is neither below nor above a bound, so a conversion that merely rejects values outside the
// range would let it through; its row expects an overflow.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Row kRows[] = {
    // Doubles to integers round half to even.
    {Real(VT_R8, 2.5), VT_I4, S_OK, "I4 2"},
    {Real(VT_R8, 3.5), VT_I4, S_OK, "I4 4"},
    {Real(VT_R8, -2.5), VT_I4, S_OK, "I4 -2"},
    {Real(VT_R8, -3.5), VT_I4, S_OK, "I4 -4"},
    {Real(VT_R8, 2.4999), VT_I4, S_OK, "I4 2"},
    {Real(VT_R8, 2.5000001), VT_I4, S_OK, "I4 3"},
    {Real(VT_R4, 1.5), VT_I2, S_OK, "I2 2"},
    {Real(VT_R8, 0.5), VT_UI1, S_OK, "UI1 0"},
    {Real(VT_R8, 2147483647.4), VT_I4, S_OK, "I4 2147483647"},
    {Real(VT_R8, -2147483648.5), VT_I4, S_OK, "I4 -2147483648"},
    {Real(VT_R8, 1e18), VT_I8, S_OK, "I8 1000000000000000000"},
    // Out of range.
    {Real(VT_R8, 1e10), VT_I4, DISP_E_OVERFLOW, nullptr},
    {Real(VT_R8, 2147483647.5), VT_I4, DISP_E_OVERFLOW, nullptr},
    {Real(VT_R8, kNaN), VT_I4, DISP_E_OVERFLOW, nullptr, OnWine::succeeds},
    {Real(VT_R8, 1e19), VT_I8, DISP_E_OVERFLOW, nullptr},
    {Real(VT_R8, -1.0), VT_UI4, DISP_E_OVERFLOW, nullptr},
    {Real(VT_R8, 1e39), VT_R4, DISP_E_OVERFLOW, nullptr},
    {Int(VT_I4, 300), VT_UI1, DISP_E_OVERFLOW, nullptr},
    {Int(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, nullptr},
    {Int(VT_I4, -129), VT_I1, DISP_E_OVERFLOW, nullptr},
    {Int(VT_UI4, 4294967295LL), VT_I4, DISP_E_OVERFLOW, nullptr, OnWine::succeeds},
    {Int(VT_I8, 1LL << 40), VT_INT, DISP_E_OVERFLOW, nullptr},
    {Int(VT_UI8, -1), VT_I8, DISP_E_OVERFLOW, nullptr, OnWine::succeeds},
    {Int(VT_I8, INT64_MAX), VT_CY, DISP_E_OVERFLOW, nullptr},
    // Integers between themselves and to doubles.
    {Int(VT_I4, 255), VT_UI1, S_OK, "UI1 255"},
    {Int(VT_I4, -128), VT_I1, S_OK, "I1 -128"},
    {Int(VT_I2, -5), VT_I4, S_OK, "I4 -5"},
    {Int(VT_UI4, 4294967295LL), VT_R8, S_OK, "R8 4294967295"},
    {Int(VT_UI4, 4294967295LL), VT_UINT, S_OK, "UINT 4294967295"},
    {Int(VT_I8, INT64_MAX), VT_R8, S_OK, "R8 9.2233720368547758e+18"},
    {Int(VT_UI8, -1), VT_R8, S_OK, "R8 1.8446744073709552e+19"},
    {Int(VT_UI1, 200), VT_I2, S_OK, "I2 200"},
    // Currency: four decimals of the double's exact value, half to even (the
    // nearest doubles to 0.00005 and 0.00025 lie above, to 0.00035 below).
    {Real(VT_R8, 0.00005), VT_CY, S_OK, "CY 1"},
    {Real(VT_R8, 0.00025), VT_CY, S_OK, "CY 3"},
    {Real(VT_R8, 0.00035), VT_CY, S_OK, "CY 3"},
    {Real(VT_R8, -0.00075), VT_CY, S_OK, "CY -8"},
    {Real(VT_R8, 1.0 / 32), VT_CY, S_OK, "CY 312"},  // exactly 312.5
    {Real(VT_R8, 3.0 / 32), VT_CY, S_OK, "CY 938"},
    {Real(VT_R8, -5.0 / 32), VT_CY, S_OK, "CY -1562"},
    {Real(VT_R8, 12.3456), VT_CY, S_OK, "CY 123456"},
    {Real(VT_R8, -1.5), VT_CY, S_OK, "CY -15000"},
    {Real(VT_R8, 1e15), VT_CY, DISP_E_OVERFLOW, nullptr},
    {Int(VT_I4, 5), VT_CY, S_OK, "CY 50000"},
    {Currency(25000), VT_I4, S_OK, "I4 2"},
    {Currency(35000), VT_I4, S_OK, "I4 4"},
    {Currency(-25000), VT_I4, S_OK, "I4 -2"},
    {Currency(15001), VT_I4, S_OK, "I4 2"},
    {Currency(123456), VT_R8, S_OK, "R8 12.345599999999999"},
    {Currency(123456), VT_DECIMAL, S_OK, "DECIMAL 0:123456 e-4"},
    // Decimals: a double keeps 15 significant digits, a float 7.
    {Real(VT_R8, 0.1), VT_DECIMAL, S_OK, "DECIMAL 0:1 e-1"},
    {Real(VT_R8, -2.5), VT_DECIMAL, S_OK, "DECIMAL -0:25 e-1"},
    {Real(VT_R8, 1.0 / 3.0), VT_DECIMAL, S_OK, "DECIMAL 0:333333333333333 e-15", OnWine::otherDigits},
    {Real(VT_R8, 123456789012345678.0), VT_DECIMAL, S_OK, "DECIMAL 0:123456789012346000 e-0",
     OnWine::otherDigits},
    {Real(VT_R8, 1e20), VT_DECIMAL, S_OK, "DECIMAL 5:7766279631452241920 e-0"},
    {Real(VT_R8, 0.0), VT_DECIMAL, S_OK, "DECIMAL 0:0 e-0"},
    {Real(VT_R4, 0.1), VT_DECIMAL, S_OK, "DECIMAL 0:1 e-1"},
    {Real(VT_R8, 1e29), VT_DECIMAL, DISP_E_OVERFLOW, nullptr},
    {Int(VT_I8, -42), VT_DECIMAL, S_OK, "DECIMAL -0:42 e-0"},
    {Decimal(12345, 2), VT_R8, S_OK, "R8 123.45"},
    {Decimal(-25, 1), VT_I4, S_OK, "I4 -2"},
    {Decimal(35, 1), VT_I4, S_OK, "I4 4"},
    {Decimal(123456789, 5), VT_CY, S_OK, "CY 12345679"},
    {Decimal(1, 29), VT_R8, E_INVALIDARG, nullptr},
    // Booleans: any non-zero number is true; true is -1, all bits in unsigned types.
    {Int(VT_I4, -1), VT_BOOL, S_OK, "BOOL -1"},
    {Int(VT_I4, 0), VT_BOOL, S_OK, "BOOL 0"},
    {Int(VT_I4, 2), VT_BOOL, S_OK, "BOOL -1"},
    {Real(VT_R8, 0.25), VT_BOOL, S_OK, "BOOL -1"},
    {Currency(0), VT_BOOL, S_OK, "BOOL 0"},
    {Bool(VARIANT_TRUE), VT_I4, S_OK, "I4 -1"},
    {Bool(VARIANT_TRUE), VT_R8, S_OK, "R8 -1"},
    {Bool(VARIANT_TRUE), VT_UI1, S_OK, "UI1 255"},
    {Bool(VARIANT_FALSE), VT_UI2, S_OK, "UI2 0"},
    {Bool(VARIANT_TRUE), VT_BSTR, S_OK, "BSTR -1"},
    // Empty is zero (or the empty string); Null converts to nothing.
    {Empty(), VT_I4, S_OK, "I4 0"},
    {Empty(), VT_R8, S_OK, "R8 0"},
    {Empty(), VT_CY, S_OK, "CY 0"},
    {Empty(), VT_BOOL, S_OK, "BOOL 0"},
    {Empty(), VT_BSTR, S_OK, "BSTR "},
    {Null(), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, nullptr},
    // Text in and out, with '.' as the decimal point.
    {Text(OLESTR("42")), VT_I4, S_OK, "I4 42"},
    {Text(OLESTR("  -2.5 ")), VT_I4, S_OK, "I4 -2"},
    {Text(OLESTR("1e3")), VT_I4, S_OK, "I4 1000"},
    {Text(OLESTR("3.25")), VT_R8, S_OK, "R8 3.25"},
    {Text(OLESTR("1.5")), VT_CY, S_OK, "CY 15000"},
    {Text(OLESTR("0.1")), VT_DECIMAL, S_OK, "DECIMAL 0:1 e-1"},
    {Text(OLESTR("True")), VT_BOOL, S_OK, "BOOL -1"},
    {Text(OLESTR("FALSE")), VT_BOOL, S_OK, "BOOL 0"},
    {Text(OLESTR(" FALSE ")), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},  // the words stand alone
    {Text(OLESTR(" 0 ")), VT_BOOL, S_OK, "BOOL 0"},
    {Text(OLESTR("yes")), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
    {Text(OLESTR("1e-35")), VT_R8, S_OK, "R8 1e-35", OnWine::otherDigits},  // beyond the 28 places of a decimal
    {Text(OLESTR("99999999999")), VT_I4, DISP_E_OVERFLOW, nullptr},
    {Text(OLESTR("abc")), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Text(OLESTR("12abc")), VT_R8, DISP_E_TYPEMISMATCH, nullptr},
    {Text(OLESTR("")), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Text(OLESTR("1e")), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, -42), VT_BSTR, S_OK, "BSTR -42"},
    {Real(VT_R8, 2.5), VT_BSTR, S_OK, "BSTR 2.5"},
    {Real(VT_R8, 0.1), VT_BSTR, S_OK, "BSTR 0.1"},
    {Real(VT_R8, 1e20), VT_BSTR, S_OK, "BSTR 1E+20"},
    {Real(VT_R8, 1.0 / 3.0), VT_BSTR, S_OK, "BSTR 0.333333333333333"},
    {Real(VT_R4, 0.1), VT_BSTR, S_OK, "BSTR 0.1"},
    {Currency(15000), VT_BSTR, S_OK, "BSTR 1.5"},
    {Decimal(-12345, 2), VT_BSTR, S_OK, "BSTR -123.45"},
    {Decimal(5, 3), VT_BSTR, S_OK, "BSTR 0.005"},
    // Dates are doubles within the calendar's range.
    {Real(VT_R8, 2.5), VT_DATE, S_OK, "DATE 2.5"},
    {Real(VT_R8, 3e6), VT_DATE, DISP_E_OVERFLOW, nullptr},
    {Real(VT_DATE, 2.5), VT_I4, S_OK, "I4 2"},
    {Real(VT_DATE, 2.5), VT_R8, S_OK, "R8 2.5"},
    // Types that do not convert, and types that do not exist.
    {Int(VT_I4, 1), VT_ERROR, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_ERROR, 0x80020004), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, 1), VT_DISPATCH, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, 1), VT_BYREF | VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, 1), VT_ARRAY | VT_I4, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, 1), VT_VARIANT, DISP_E_TYPEMISMATCH, nullptr},
    {Int(VT_I4, 1), 15, DISP_E_BADVARTYPE, nullptr},
    {Int(VT_HRESULT, 1), VT_R8, DISP_E_BADVARTYPE, nullptr},
    {Int(VT_I4, 1), VT_HRESULT, DISP_E_BADVARTYPE, nullptr},
};

// Checks one row's answer: the expectation, or where Wine differs there,
// Wine's answer as recorded in the row.
void checkAnswer(const Row& row, HRESULT hr, const std::string& result, const std::string& unchanged,
                 const std::string& what) {
  // A failing row has no expected text, so what the destination held before the call takes its
  // place: "I2 77" for a separate destination, the source's own text in place.
  std::string expected = row.expected != nullptr ? row.expected : unchanged;
  // The status alone is checked here: these rows expect an unchanged destination, which a call
  // that succeeds does not leave. If Wine starts to refuse the conversion, this fails and the
  // row's mark has to go.
  if (runningUnderWine() && row.onWine == OnWine::succeeds) {
    EXPECT_EQ(hr, S_OK) << what << ": Wine's answer changed";
  } else if (runningUnderWine() && row.onWine == OnWine::otherDigits) {
    EXPECT_EQ(hr, S_OK) << what;
    EXPECT_NE(result, expected) << what << ": Wine's answer changed";
  } else {
    // Reached by all rows outside Wine and by the unmarked ones under it.
    EXPECT_EQ(hr, row.status) << what;
    EXPECT_EQ(result, expected) << what;
  }
}

TEST_F(VariantChangeTypeTest, IntoASeparateDestination) {
  for (const Row& row : kRows) {
    VARIANT src = make(row.source);
    std::string before = describe(src);
    VARIANT dest;
    // A valid value that owns nothing and that no row yields, so a failed conversion that still
    // touches the destination is noticed.
    dest.vt = VT_I2;
    dest.iVal = 77;
    HRESULT hr = VariantChangeType(&dest, &src, 0, row.target);
    // The last argument labels a failure with the source and the target's number, for example "I4
    // 300 to vt 17".
    checkAnswer(row, hr, describe(dest), "I2 77", before + " to vt " + std::to_string(row.target));
    EXPECT_EQ(describe(src), before) << "the source must not change";
    // After a conversion to text the destination owns a new BSTR; after a failure it is still the
    // plain I2, for which clearing frees nothing.
    VariantClear(&dest);
    VariantClear(&src);
  }
}

TEST_F(VariantChangeTypeTest, InPlace) {
  for (const Row& row : kRows) {
    VARIANT v = make(row.source);
    // Taken before the call, since a success overwrites v. It serves as the label and as the text
    // a failure must leave: "abc" to VT_I4 must still read "BSTR abc".
    std::string before = describe(v);
    HRESULT hr = VariantChangeType(&v, &v, 0, row.target);
    checkAnswer(row, hr, describe(v), before, before + " to vt " + std::to_string(row.target));
    // Whichever way the call went, v holds the one value left to free: the result after a success,
    // the source after a failure.
    VariantClear(&v);
  }
}

TEST_F(VariantChangeTypeTest, DoublesSurviveTheTripThroughDecimal) {
  for (double x : {0.1, 123.456, -1e-10, 1e20, 2.5, 987654321.123456, 1.0 / 3.0}) {
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = x;
    // Stops the test on failure, because the way back would otherwise start from a double instead
    // of a decimal.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_DECIMAL), S_OK) << x;
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK) << x;
    // Exact for up to 15 significant digits, within them beyond.
    EXPECT_NEAR(v.dblVal, x, std::fabs(x) * 1e-15) << x;
    // The other values have at most 15 significant digits and must come back bit for bit. One
    // third, cut to 0.333333333333333, returns about 3.331e-16 too low, just within its tolerance
    // of 3.333e-16.
    if (x != 1.0 / 3.0) {
      EXPECT_EQ(v.dblVal, x);
    }
  }
}

TEST_F(VariantChangeTypeTest, AlphaBoolGivesWords) {
  VARIANT v, text;
  // The call clears its destination first, so text needs a valid type before the first pass. On
  // the second pass it still holds "True", which the call must free.
  VariantInit(&text);
  v.vt = VT_BOOL;
  for (VARIANT_BOOL b : {VARIANT_TRUE, VARIANT_FALSE}) {
    v.boolVal = b;
    // Without the flag true becomes "-1", as a row of kRows expects.
    ASSERT_EQ(VariantChangeType(&text, &v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(textOf(text.bstrVal), b ? OLESTR("True") : OLESTR("False"));
  }
  VariantClear(&text);
}

TEST_F(VariantChangeTypeTest, InPlaceFreesTheReplacedString) {
  VARIANT v = make(Text(OLESTR("7")));
  // Counted after make, so the string "7" is included. An I4 owns no memory, so a correct change
  // leaves exactly one allocation fewer, and v needs no clearing.
  long before = liveAllocations();
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(liveAllocations(), before - 1);
  EXPECT_EQ(describe(v), "I4 7");
}

TEST_F(VariantChangeTypeTest, ReplacesTheOldDestination) {
  VARIANT src = make(Int(VT_I4, 3));
  VARIANT dest = make(Text(OLESTR("old")));
  // The call itself has to free "old": the test does not clear dest, and a conversion that merely
  // overwrote the pointer would leave the string allocated.
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(describe(dest), "R8 3");
}

// The converted value is freed when the destination cannot be cleared; the
// fixture sees a leaked BSTR. (What is left in the destination is the
// platform's business: our layer keeps the array there, Wine empties it.)
TEST_F(VariantChangeTypeTest, ADestinationThatCannotBeClearedFailsTheChange) {
  VARIANT src = make(Int(VT_I4, 42));
  // The test keeps its own pointer to the array, so it can unlock and destroy it whatever the
  // failed call leaves in dest.
  SAFEARRAY* locked = SafeArrayCreateVector(VT_I4, 0, 1);
  VARIANT dest;
  dest.vt = VT_ARRAY | VT_I4;
  dest.parray = locked;
  ASSERT_EQ(SafeArrayLock(locked), S_OK);
  // The target is text so that the conversion of 42 has allocated a string by the time clearing
  // dest fails on the lock.
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), DISP_E_ARRAYISLOCKED);
  // Must come before the destroy, which refuses an array that is still locked.
  SafeArrayUnlock(locked);
  EXPECT_EQ(SafeArrayDestroy(locked), S_OK);
}

TEST_F(VariantChangeTypeTest, DereferencesReferencesButLeavesTheirTarget) {
  DOUBLE value = 3.5;
  VARIANT ref, dest;
  VariantInit(&dest);
  // The VARIANT holds the address of value and owns nothing, so neither it nor the I4 that
  // replaces it needs clearing.
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &value;
  ASSERT_EQ(VariantChangeType(&dest, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(describe(dest), "I4 4");
  // In place the result replaces the reference itself: ref becomes a plain I4 4. Writing through
  // the pointer instead would change value, which the check below rules out.
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(describe(ref), "I4 4");
  EXPECT_EQ(value, 3.5);

  VARIANT inner = make(Text(OLESTR("12")));
  VARIANT outer;
  // A reference to a whole VARIANT takes two steps: outer leads to inner, and the string "12" in
  // inner is then read as a number.
  outer.vt = VT_BYREF | VT_VARIANT;
  outer.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&dest, &outer, 0, VT_I2), S_OK);
  EXPECT_EQ(describe(dest), "I2 12");
  EXPECT_EQ(describe(inner), "BSTR 12");
  // inner alone owns the string; outer just points at inner and must not free it.
  VariantClear(&inner);
}

TEST_F(VariantChangeTypeTest, SameTypeIsACopy) {
  VARIANT src = make(Text(OLESTR("same")));
  VARIANT dest;
  VariantInit(&dest);
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_BSTR), S_OK);
  // Each VARIANT is cleared below, so a shared pointer would be freed twice.
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("same"));
  VariantClear(&dest);
  VariantClear(&src);
}

TEST_F(VariantChangeTypeTest, ObjectsConvertThroughTheirValueProperty) {
  CountingObject object;
  object.value.vt = VT_I4;
  object.value.lVal = 5;
  VARIANT src, dest;
  VariantInit(&dest);
  src.vt = VT_DISPATCH;
  // The pointer is stored without AddRef, so src borrows the object and must not be cleared.
  src.pdispVal = &object;
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_R8), S_OK);
  EXPECT_EQ(describe(dest), "R8 5");
  // The flag forbids reading the object's value, which leaves nothing to convert, though the same
  // object gave 5 above.
  EXPECT_EQ(VariantChangeType(&dest, &src, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  // Back at the object's own single reference: neither the successful nor the refused conversion
  // kept one.
  EXPECT_EQ(object.refs, 1);

  object.value.vt = VT_EMPTY;  // no value property
  EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST_F(VariantChangeTypeTest, InterfacesConvertByQueryInterface) {
  CountingObject object;
  VARIANT src, dest;
  VariantInit(&dest);
  src.vt = VT_UNKNOWN;
  src.punkVal = &object;
  ASSERT_EQ(VariantChangeType(&dest, &src, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(dest.vt, VT_DISPATCH);
  // The cast yields the address of the object's IDispatch part, the pointer a query for that
  // interface should return.
  EXPECT_EQ(dest.pdispVal, static_cast<IDispatch*>(&object));
  // One reference belongs to the object on the stack and one to dest; src is borrowed and not
  // counted. Clearing dest gives the second one back.
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);
  EXPECT_EQ(object.refs, 1);
}

}  // namespace
