/*
 * Exercises the SAFEARRAY functions: how bounds and elements lie in memory, who owns stored
 * strings, variants and interface pointers, and how locking, copying and creation behave.
 * Typically a test creates an array, works on it through the functions, and then reads the
 * descriptor or pvData directly to confirm the same facts from the other side. The fixture adds
 * nothing to LiveCountsTest, whose count before and after each test turns a forgotten
 * SafeArrayDestroy or SysFreeString into a failure.
 */
#include <cstring>
#include <vector>

#include "test_support.h"

namespace {

class SafeArrayTest : public LiveCountsTest {};

TEST_F(SafeArrayTest, BoundsAreStoredLastDimensionFirst) {
  // Each pair is element count, then lower bound, given from dimension 1 on: 2 elements from 1, 3
  // from -1, 4 from 10.
  SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -1}, {4, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 3, bounds);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 3u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  // The descriptor holds them reversed, so dimension d of these three sits at rgsabound[3 - d],
  // and entry 0 is dimension 3.
  EXPECT_EQ(psa->rgsabound[0].cElements, 4u);
  EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
  EXPECT_EQ(psa->rgsabound[2].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[2].lLbound, 1);

  struct Expected {
    UINT dim;
    LONG lower, upper;
  } expected[] = {{1, 1, 2}, {2, -1, 1}, {3, 10, 13}};
  for (const Expected& e : expected) {
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, e.dim, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, e.dim, &upper), S_OK);
    EXPECT_EQ(lower, e.lower) << "dimension " << e.dim;
    EXPECT_EQ(upper, e.upper) << "dimension " << e.dim;
  }
  LONG bound;
  // Dimensions are numbered from 1, so 0 and 4 are the nearest numbers outside a three-dimensional
  // array.
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 4, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, EmptyDimensionHasUpperBoundBelowLower) {
  // The arguments are lower bound 5 and count 0, so the upper bound comes out as 5 + 0 - 1 = 4. An
  // array without elements is still a real one that must be destroyed.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 5, 0);
  ASSERT_NE(psa, nullptr);
  LONG lower, upper;
  SafeArrayGetLBound(psa, 1, &lower);
  SafeArrayGetUBound(psa, 1, &upper);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 4);
  SafeArrayDestroy(psa);
}

// Element (i, j) of a rows x cols array lives at i + j * rows.
TEST_F(SafeArrayTest, DimensionOneVariesFastestInMemory) {
  // Lower bounds other than zero, one of them negative, make sure that they are subtracted before
  // an element is addressed.
  const LONG rows = 3, cols = 4, rowBase = 1, colBase = -2;
  SAFEARRAYBOUND bounds[2] = {{(ULONG)rows, rowBase}, {(ULONG)cols, colBase}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  for (LONG i = 0; i < rows; ++i)
    for (LONG j = 0; j < cols; ++j) {
      LONG index[2] = {rowBase + i, colBase + j};
      // The value encodes its own position, so swapped rows and columns would show up as a wrong
      // number.
      LONG value = 100 * i + j;
      ASSERT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  for (LONG i = 0; i < rows; ++i)
    for (LONG j = 0; j < cols; ++j) EXPECT_EQ(data[i + j * rows], 100 * i + j) << i << "," << j;
  // The lock taken by SafeArrayAccessData must be given back, or SafeArrayDestroy below would
  // refuse and leave the array alive.
  SafeArrayUnaccessData(psa);

  // Offsets i = 2 and j = 1 give element 2 + 1 * 3 = 5. The address in data can still be compared
  // after the unlock, since the array has not been resized or destroyed.
  LONG index[2] = {rowBase + 2, colBase + 1};
  void* element = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, index, &element), S_OK);
  EXPECT_EQ(element, data + 2 + 1 * rows);
  SafeArrayDestroy(psa);
}

TEST_F(SafeArrayTest, ThreeDimensionsAddressLikeFortran) {
  SAFEARRAYBOUND bounds[3] = {{2, 0}, {3, 0}, {4, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I2, 3, bounds);
  LONG index[3] = {1, 2, 3};
  SHORT value = 42;
  ASSERT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
  // The strides are 1, 2 and 2 * 3, so the offset is 1 + 4 + 18 = 23, the last of the 24 elements.
  EXPECT_EQ(static_cast<SHORT*>(psa->pvData)[1 + 2 * 2 + 3 * 2 * 3], 42);
  SafeArrayDestroy(psa);
}

TEST_F(SafeArrayTest, IndicesOutsideTheBoundsAreRefused) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_R8, 2, bounds);
  // The valid indices are 1 to 2 and 0 to 2. The first four pairs step just outside one end of one
  // dimension; the last is the smallest LONG, where subtracting the lower bound 1 does not fit in
  // a LONG.
  LONG bad[][2] = {{0, 0}, {3, 0}, {1, -1}, {1, 3}, {-2147483647 - 1, 0}};
  for (auto& index : bad) {
    DOUBLE value = 1;
    EXPECT_EQ(SafeArrayPutElement(psa, index, &value), DISP_E_BADINDEX) << index[0] << "," << index[1];
    EXPECT_EQ(SafeArrayGetElement(psa, index, &value), DISP_E_BADINDEX) << index[0] << "," << index[1];
  }
  // A refused call must not leave a lock behind, which would block the destroy.
  EXPECT_EQ(psa->cLocks, 0u);
  SafeArrayDestroy(psa);
}

TEST_F(SafeArrayTest, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 1;
  BSTR original = SysAllocString(OLESTR("first"));
  ASSERT_EQ(SafeArrayPutElement(psa, &i, original), S_OK);  // the BSTR itself, not its address
  // Read straight from the data, since SafeArrayGetElement would hand out a copy and hide which
  // pointer is stored.
  BSTR stored = static_cast<BSTR*>(psa->pvData)[1];
  EXPECT_NE(stored, original);
  // Freed before the text is compared, so the comparison can only succeed on the array's own copy.
  SysFreeString(original);
  EXPECT_EQ(textOf(stored), OLESTR("first"));

  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  // The caller gets yet another copy and must free it; the element stays intact afterwards.
  EXPECT_NE(got, stored);
  EXPECT_EQ(textOf(got), OLESTR("first"));
  SysFreeString(got);
  EXPECT_EQ(textOf(static_cast<BSTR*>(psa->pvData)[1]), OLESTR("first"));

  // Replacing frees the old copy: the count stays.
  long before = liveAllocations();
  BSTR second = SysAllocString(OLESTR("second"));
  ASSERT_EQ(SafeArrayPutElement(psa, &i, second), S_OK);
  SysFreeString(second);
  EXPECT_EQ(liveAllocations(), before);
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_EQ(textOf(got), OLESTR("second"));
  SysFreeString(got);

  // Element 0 was never written. New data is zeroed, so it is a null BSTR, and fetching it
  // succeeds.
  LONG empty = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, &empty, &got), S_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // frees "second"
}

TEST_F(SafeArrayTest, VariantElementsOwnTheirContents) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG i = 0;
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(OLESTR("inside"));
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  // Clears the caller's string; the array holds its own copy, as the different bstrVal pointers
  // below confirm.
  VariantClear(&v);

  VARIANT got;
  VariantInit(&got);
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  EXPECT_NE(got.bstrVal, static_cast<VARIANT*>(psa->pvData)[0].bstrVal);
  EXPECT_EQ(textOf(got.bstrVal), OLESTR("inside"));
  VariantClear(&got);

  // Element 1 was never written, and zeroed memory reads as VT_EMPTY.
  LONG other = 1;
  VARIANT number;
  number.vt = VT_R8;
  number.dblVal = 1.5;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &number), S_OK);  // frees "inside"
  ASSERT_EQ(SafeArrayGetElement(psa, &other, &got), S_OK);
  EXPECT_EQ(got.vt, VT_EMPTY);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(SafeArrayTest, InterfaceElementsHoldOneReferenceEach) {
  // Both objects start at one reference, the test's own, and live on the stack, so the counts can
  // be read after the array is gone.
  CountingObject a, b;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_DISPATCH, 0, 2);
  LONG first = 0, second = 1;
  // Like a BSTR, an interface pointer is passed itself and not by address. Storing it twice takes
  // two references: 1 + 2 = 3.
  ASSERT_EQ(SafeArrayPutElement(psa, &first, static_cast<IDispatch*>(&a)), S_OK);
  ASSERT_EQ(SafeArrayPutElement(psa, &second, static_cast<IDispatch*>(&a)), S_OK);
  EXPECT_EQ(a.refs, 3);
  // Overwriting releases the old pointer, so a falls to 2, and takes a reference on the new one,
  // so b rises to 2.
  ASSERT_EQ(SafeArrayPutElement(psa, &second, static_cast<IDispatch*>(&b)), S_OK);
  EXPECT_EQ(a.refs, 2);
  EXPECT_EQ(b.refs, 2);

  IDispatch* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &second, &got), S_OK);
  EXPECT_EQ(got, static_cast<IDispatch*>(&b));
  EXPECT_EQ(b.refs, 3);
  // The fetched pointer came with its own reference; without this Release, b would end at 2
  // instead of 1.
  got->Release();

  ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
}

TEST_F(SafeArrayTest, LocksAreCounted) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  // Unlocking at zero is refused and leaves the count at zero, or the 2 expected below would not
  // come out.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  void* data = nullptr;
  // Access takes a lock of its own on top of the explicit one, so the count is 2 and either
  // unlocking call lowers it by one.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(psa->cLocks, 2u);
  // A refused destroy must leave the array usable; it is tried at two locks and at one, and
  // succeeds only at none.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST_F(SafeArrayTest, CopyIsDeep) {
  // Dimension 1 runs from 1 to 2 and dimension 2 is just 5, so index {2, 5} is offset (2 - 1) + (5
  // - 5) * 2 = 1. Element 0 stays a null string, which the copy has to cope with.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {1, 5}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  LONG index[2] = {2, 5};
  putString(psa, index, OLESTR("copied"));

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SafeArrayGetDim(copy), 2u);
  EXPECT_EQ(std::memcmp(copy->rgsabound, psa->rgsabound, 2 * sizeof(SAFEARRAYBOUND)), 0);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  BSTR original = static_cast<BSTR*>(psa->pvData)[1];
  BSTR duplicate = static_cast<BSTR*>(copy->pvData)[1];
  EXPECT_NE(original, duplicate);
  EXPECT_EQ(textOf(duplicate), OLESTR("copied"));
  // The original goes first, so a copy that shared its strings would be caught by the next
  // comparison.
  SafeArrayDestroy(psa);
  EXPECT_EQ(textOf(static_cast<BSTR*>(copy->pvData)[1]), OLESTR("copied"));
  SafeArrayDestroy(copy);

  // Copying a null array succeeds and must overwrite copy, which still holds the destroyed array's
  // address.
  ASSERT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(SafeArrayTest, ElementTypeIsRecordedLikeThePlatform) {
  struct Case {
    VARTYPE vt;
    USHORT features;
    ULONG size;
  } cases[] = {{VT_I4, FADF_HAVEVARTYPE, 4},
               {VT_BSTR, FADF_HAVEVARTYPE | FADF_BSTR, sizeof(BSTR)},
               {VT_VARIANT, FADF_HAVEVARTYPE | FADF_VARIANT, sizeof(VARIANT)},
               {VT_UNKNOWN, FADF_HAVEIID | FADF_UNKNOWN, sizeof(void*)},
               {VT_DISPATCH, FADF_HAVEIID | FADF_DISPATCH, sizeof(void*)},
               {VT_DECIMAL, FADF_HAVEVARTYPE, sizeof(DECIMAL)},
               {VT_BOOL, FADF_HAVEVARTYPE, 2}};
  for (const Case& c : cases) {
    SAFEARRAY* psa = SafeArrayCreateVector(c.vt, 0, 1);
    ASSERT_NE(psa, nullptr) << c.vt;
    // The reserved bits are the system's own business.
    EXPECT_EQ(psa->fFeatures & ~FADF_RESERVED, c.features) << c.vt;
    EXPECT_EQ(psa->cbElements, c.size) << c.vt;
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    // What identifies the element type lies just in front of the descriptor: a 4-byte type, or a
    // 16-byte interface ID for the two interface types, whose VARTYPE has to come from the feature
    // flags instead.
    if (c.features & FADF_HAVEVARTYPE) {
      DWORD stored;
      std::memcpy(&stored, reinterpret_cast<char*>(psa) - 4, 4);
      EXPECT_EQ(stored, c.vt);
    } else {
      IID stored;
      std::memcpy(&stored, reinterpret_cast<char*>(psa) - 16, 16);
      EXPECT_TRUE(stored == (c.vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch));
    }
    SafeArrayDestroy(psa);
  }
}

TEST_F(SafeArrayTest, CreationRefusesWhatCannotBeStored) {
  SAFEARRAYBOUND bound = {1, 0};
  // The cast gives the whole list one type, which a braced list in a range-for needs. VT_RECORD is
  // refused because its elements need a record description, for which SafeArrayCreate has no
  // parameter.
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_VOID, (VARENUM)15, VT_RECORD})
    EXPECT_EQ(SafeArrayCreate(vt, 1, &bound), nullptr) << vt;
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
}

TEST_F(SafeArrayTest, DescriptorAndDataCanBeMadeSeparately) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_BSTR, 1, &psa), S_OK);
  // The count must be set before SafeArrayAllocData, which sizes the memory from it. The lower
  // bound stays at the descriptor's initial 0, so index 2 is the last element.
  psa->rgsabound[0].cElements = 3;
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  LONG i = 2;
  putString(psa, &i, OLESTR("z"));
  // Frees the stored "z" along with the data but keeps the descriptor, which needs its own call.
  EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(psa->pvData, nullptr);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
}

}  // namespace
