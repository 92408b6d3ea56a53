/*
 * Checks that GUIDs are written in registry form, into allocated text or a caller's buffer, and
 * that comparison covers the whole value.
 */
#include "test_support.h"

namespace {

OleText registryText(REFGUID guid) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(StringFromCLSID(guid, &text), S_OK);
  // A string cannot be built from a null pointer, so a failed call gives an empty text here.
  OleText result = text == nullptr ? OLESTR("") : text;
  CoTaskMemFree(text);
  return result;
}

TEST(GuidTest, RegistryFormIsBracedUpperCase) {
  struct Case {
    const IID* iid;
    const OLECHAR* text;
  } cases[] = {
      {&IID_IUnknown, OLESTR("{00000000-0000-0000-C000-000000000046}")},
      {&IID_IDispatch, OLESTR("{00020400-0000-0000-C000-000000000046}")},
      {&IID_IErrorInfo, OLESTR("{1CF2B120-547D-101B-8E65-08002B2BD119}")},
      {&IID_ICreateErrorInfo, OLESTR("{22F03340-547D-101B-8E65-08002B2BD119}")},
      {&IID_ISupportErrorInfo, OLESTR("{DF0B3D60-548F-101B-8E65-08002B2BD119}")},
      {&IID_IEnumVARIANT, OLESTR("{00020404-0000-0000-C000-000000000046}")},
      {&GUID_NULL, OLESTR("{00000000-0000-0000-0000-000000000000}")},
  };
  for (const Case& c : cases) {
    OleText text = registryText(*c.iid);
    EXPECT_EQ(text, c.text);
    // 32 hexadecimal digits, 4 hyphens and 2 braces.
    EXPECT_EQ(text.size(), 38u);
  }
}

TEST(GuidTest, FixedBufferFormNeedsRoomForTheTerminator) {
  OLECHAR buffer[39];
  // The text takes 38 characters and the terminator one more. A shorter buffer gets 0, and the
  // returned 39 counts the terminator.
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 39), 39);
  EXPECT_EQ(OleText(buffer), OLESTR("{00020400-0000-0000-C000-000000000046}"));
}

TEST(GuidTest, EqualityComparesAllSixteenBytes) {
  IID almost = IID_IDispatch;
  EXPECT_TRUE(IsEqualIID(almost, IID_IDispatch));
  EXPECT_TRUE(almost == IID_IDispatch);
  // Changes just the lowest bit of the last byte, 0x46 to 0x47, which a comparison that stopped
  // early would miss.
  almost.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualIID(almost, IID_IDispatch));
  EXPECT_TRUE(almost != IID_IDispatch);
  EXPECT_FALSE(IID_IUnknown == IID_NULL);
}

}  // namespace
