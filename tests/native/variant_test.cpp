/*
 * Checks the ownership rules behind VariantClear, VariantCopy and VariantCopyInd: what gets freed,
 * what gets duplicated and what is merely pointed at. Strings and arrays are followed by comparing
 * liveAllocations() around a call, interfaces by reading refs on a CountingObject that lives on
 * the stack. A source often gets just vt and one union member set by hand, since those decide what
 * the call reads. A destination must already have a valid vt, because a copy clears the old value
 * before it stores the new one.
 */
#include "test_support.h"

namespace {

class VariantTest : public LiveCountsTest {};

// The returned VARIANT owns one new string, so the caller has to pass it to VariantClear or hand
// the string on.
VARIANT bstrVariant(const OLECHAR* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

TEST_F(VariantTest, ClearFreesTheStringItOwns) {
  long before = liveAllocations();
  VARIANT v = bstrVariant(OLESTR("owned"));
  // Proves that the counter sees the string; without this, the last check would also pass if
  // nothing had ever been counted.
  ASSERT_EQ(liveAllocations(), before + 1);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(liveAllocations(), before);
}

TEST_F(VariantTest, ClearDestroysTheArrayItOwns) {
  long before = liveAllocations();
  VARIANT v;
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  // With lower bound 0 and two elements, index 1 is the last one. Element 0 stays a null string,
  // so the clear meets both a filled and an empty slot.
  LONG i = 1;
  putString(v.parray, &i, OLESTR("element"));
  // Only an increase is required, because how many allocations an array takes is up to the
  // implementation.
  ASSERT_GT(liveAllocations(), before);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(liveAllocations(), before);
}

// The array stays (what the VARIANT holds afterwards is the platform's
// business: our layer keeps it there, Wine empties it).
TEST_F(VariantTest, ClearRefusesALockedArray) {
  // Kept apart from v.parray, so the array can still be unlocked and destroyed whatever the
  // refused clear does to the VARIANT.
  SAFEARRAY* locked = SafeArrayCreateVector(VT_I4, 0, 1);
  VARIANT v;
  v.vt = VT_ARRAY | VT_I4;
  v.parray = locked;
  SafeArrayLock(locked);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  // The lock has to go before SafeArrayDestroy can succeed, and both S_OK results show that the
  // refused clear did not destroy the array.
  EXPECT_EQ(SafeArrayUnlock(locked), S_OK);
  EXPECT_EQ(SafeArrayDestroy(locked), S_OK);
}

TEST_F(VariantTest, ClearReleasesTheInterfaceOnce) {
  for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
    CountingObject object;
    // This second reference is the one the VARIANT owns: refs goes from 1 to 2 here and back to 1
    // in VariantClear, while the test keeps the first.
    object.AddRef();
    VARIANT v;
    v.vt = vt;
    // The interface pointers share storage in the union, so setting pdispVal serves VT_UNKNOWN as
    // well.
    v.pdispVal = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

TEST_F(VariantTest, ClearLeavesWhatAReferencePointsAt) {
  long before = liveAllocations();
  BSTR text = SysAllocString(OLESTR("caller's"));
  CountingObject object;
  IDispatch* pointer = &object;
  VARIANT byString, byObject;
  byString.vt = VT_BYREF | VT_BSTR;
  byString.pbstrVal = &text;
  byObject.vt = VT_BYREF | VT_DISPATCH;
  byObject.ppdispVal = &pointer;
  EXPECT_EQ(VariantClear(&byString), S_OK);
  EXPECT_EQ(VariantClear(&byObject), S_OK);
  EXPECT_EQ(byString.vt, VT_EMPTY);
  // The count was taken before text was made, so one extra allocation means that the caller's
  // string is still alive.
  EXPECT_EQ(liveAllocations(), before + 1);
  EXPECT_EQ(textOf(text), OLESTR("caller's"));
  EXPECT_EQ(object.refs, 1);
  SysFreeString(text);
}

TEST_F(VariantTest, ClearRejectsTypesAVariantCannotHold) {
  // 15 is the gap between VT_DECIMAL (14) and VT_I1 (16). The union is left unset, so a clear has
  // to reject these on vt alone.
  for (VARTYPE vt : {(VARTYPE)15, (VARTYPE)VT_HRESULT, (VARTYPE)VT_VOID,
                     (VARTYPE)(VT_VECTOR | VT_I4), (VARTYPE)(VT_BYREF | VT_EMPTY), (VARTYPE)VT_ILLEGAL}) {
    VARIANT v;
    v.vt = vt;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << vt;
    EXPECT_EQ(v.vt, vt);
  }
  // VT_VARIANT by value holds nothing, and clears.
  VARIANT v;
  v.vt = VT_VARIANT;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST_F(VariantTest, CopyMakesItsOwnStringAndFreesTheOldDestination) {
  VARIANT src = bstrVariant(OLESTR("source"));
  VARIANT dest = bstrVariant(OLESTR("old destination"));
  // Counted with both strings already alive, so a copy that frees the old one and makes a new one
  // comes out even.
  long before = liveAllocations();
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(liveAllocations(), before);  // one freed, one made
  EXPECT_NE(dest.bstrVal, src.bstrVal);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("source"));
  // With the source gone, the destination's text can be read only if it is a separate string.
  VariantClear(&src);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("source"));
  VariantClear(&dest);
}

TEST_F(VariantTest, CopyOfAnArrayIsADeepCopy) {
  VARIANT src, dest;
  VariantInit(&dest);
  src.vt = VT_ARRAY | VT_BSTR;
  src.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG i = 0;
  putString(src.parray, &i, OLESTR("x"));
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_NE(dest.parray, src.parray);
  // Destroys the source array together with its string, so a copy that shared either could not
  // yield "x" below.
  VariantClear(&src);
  BSTR got = nullptr;
  // For strings SafeArrayGetElement hands out a fresh copy, which is why got is freed separately
  // from the array.
  ASSERT_EQ(SafeArrayGetElement(dest.parray, &i, &got), S_OK);
  EXPECT_EQ(textOf(got), OLESTR("x"));
  SysFreeString(got);
  VariantClear(&dest);
}

TEST_F(VariantTest, CopyAddsAReferenceAndCopiesReferencesAsPointers) {
  CountingObject object;
  VARIANT src, dest;
  VariantInit(&dest);
  src.vt = VT_DISPATCH;
  // src borrows the object without an AddRef and is therefore never cleared; the single release
  // below belongs to dest.
  src.pdispVal = &object;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);
  EXPECT_EQ(object.refs, 1);

  LONG target = 5;
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &target;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(dest.plVal, &target);
}

TEST_F(VariantTest, CopyKeepsTheWholeDecimal) {
  VARIANT src, dest;
  VariantInit(&dest);
  // A DECIMAL overlays the VARIANT from its first byte: scale, sign and Hi32 lie in the reserved
  // words after vt, and only Lo64 in the value union. Copying just vt and the union would lose the
  // 7, the 3 and the sign.
  src.decVal.Hi32 = 7;
  src.decVal.Lo64 = 0x123456789ull;
  src.decVal.scale = 3;
  src.decVal.sign = DECIMAL_NEG;
  src.vt = VT_DECIMAL;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(dest.vt, VT_DECIMAL);
  EXPECT_EQ(dest.decVal.Hi32, 7u);
  EXPECT_EQ(dest.decVal.Lo64, 0x123456789ull);
  EXPECT_EQ(dest.decVal.scale, 3);
  EXPECT_EQ(dest.decVal.sign, DECIMAL_NEG);
}

TEST_F(VariantTest, CopyOfAnInvalidTypeLeavesTheDestination) {
  VARIANT src, dest = bstrVariant(OLESTR("kept"));
  src.vt = VT_VECTOR | VT_I4;
  // The source type has to be checked before the destination is cleared, or "kept" would already
  // be freed when the error is returned.
  EXPECT_EQ(VariantCopy(&dest, &src), DISP_E_BADVARTYPE);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("kept"));
  VariantClear(&dest);
}

// VariantCopyInd copies the value a reference points at.
TEST_F(VariantTest, CopyIndDereferencesEveryKind) {
  SHORT i2 = -7;
  LONG i4 = 123456;
  DOUBLE r8 = 2.25;
  VARIANT_BOOL flag = VARIANT_TRUE;
  CY cy;
  // A CY counts ten-thousandths, so 15000 is 1.5.
  cy.int64 = 15000;
  DECIMAL dec;
  dec.Hi32 = 0;
  dec.Lo64 = 12345;
  // Sets scale and sign in one write: scale 2 and sign 0, making 12345 stand for 123.45.
  dec.signscale = 2;

  struct Case {
    VARTYPE base;
    void* pointer;
  } cases[] = {{VT_I2, &i2}, {VT_I4, &i4}, {VT_R8, &r8}, {VT_BOOL, &flag}, {VT_CY, &cy}, {VT_DECIMAL, &dec}};
  for (const Case& c : cases) {
    VARIANT ref, dest;
    VariantInit(&dest);
    ref.vt = VT_BYREF | c.base;
    // byref is the untyped view of the pointer slot, which lets one loop set up every pointer
    // type.
    ref.byref = c.pointer;
    ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK) << c.base;
    EXPECT_EQ(dest.vt, c.base);
    switch (c.base) {
      case VT_I2: EXPECT_EQ(dest.iVal, -7); break;
      case VT_I4: EXPECT_EQ(dest.lVal, 123456); break;
      case VT_R8: EXPECT_EQ(dest.dblVal, 2.25); break;
      case VT_BOOL: EXPECT_EQ(dest.boolVal, VARIANT_TRUE); break;
      case VT_CY: EXPECT_EQ(dest.cyVal.int64, 15000); break;
      default: EXPECT_EQ(dest.decVal.Lo64, 12345u); EXPECT_EQ(dest.decVal.scale, 2); break;
    }
  }
}

TEST_F(VariantTest, CopyIndOfStringsAndObjectsOwnsTheCopy) {
  BSTR text = SysAllocString(OLESTR("referenced"));
  CountingObject object;
  IDispatch* pointer = &object;
  VARIANT byString, byObject, dest;
  VariantInit(&dest);
  byString.vt = VT_BYREF | VT_BSTR;
  byString.pbstrVal = &text;
  byObject.vt = VT_BYREF | VT_DISPATCH;
  byObject.ppdispVal = &pointer;

  ASSERT_EQ(VariantCopyInd(&dest, &byString), S_OK);
  EXPECT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, text);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("referenced"));

  ASSERT_EQ(VariantCopyInd(&dest, &byObject), S_OK);  // frees the string copy first
  EXPECT_EQ(dest.vt, VT_DISPATCH);
  EXPECT_EQ(object.refs, 2);
  VariantClear(&dest);
  EXPECT_EQ(object.refs, 1);
  SysFreeString(text);
}

TEST_F(VariantTest, CopyIndOfAReferencedVariantCopiesItsValue) {
  VARIANT inner = bstrVariant(OLESTR("inner"));
  VARIANT ref, dest;
  VariantInit(&dest);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  // ref leads to inner and inner holds a string, so dest receives the string's type and its own
  // copy, not VT_VARIANT.
  ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, inner.bstrVal);
  EXPECT_EQ(textOf(dest.bstrVal), OLESTR("inner"));
  VariantClear(&dest);

  // A reference to a value's reference is followed to the value; to another
  // VARIANT reference, no further.
  VariantClear(&inner);
  LONG value = 1;
  // ref still points at inner, so refilling inner changes what the next call finds: ref, then
  // inner, then value, giving 1.
  inner.vt = VT_BYREF | VT_I4;
  inner.plVal = &value;
  ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_I4);
  EXPECT_EQ(dest.lVal, 1);
  VARIANT chain;
  chain.vt = VT_BYREF | VT_VARIANT;
  chain.pvarVal = &ref;
  // Here the path is chain, ref, inner: two VARIANT references in a row, which is refused.
  EXPECT_EQ(VariantCopyInd(&dest, &chain), E_INVALIDARG);
}

TEST_F(VariantTest, CopyIndInPlaceReplacesTheReferenceByItsValue) {
  DOUBLE value = 4.5;
  VARIANT v;
  v.vt = VT_BYREF | VT_R8;
  v.pdblVal = &value;
  // The pointer and the resulting double share the same union bytes, so the 4.5 must be fetched
  // through the pointer before it is overwritten.
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 4.5);
}

TEST_F(VariantTest, CopyIndOfAReferencedArrayCopiesTheArray) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 3);
  VARIANT ref, dest;
  VariantInit(&dest);
  ref.vt = VT_BYREF | VT_ARRAY | VT_I4;
  ref.pparray = &array;
  ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(dest.parray, array);
  EXPECT_EQ(SafeArrayGetDim(dest.parray), 1u);
  // dest owns a separate array, so it and the original are each destroyed once.
  VariantClear(&dest);
  SafeArrayDestroy(array);
}

}  // namespace
