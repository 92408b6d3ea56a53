#include "test_support.h"

namespace {

std::u16string registryText(REFGUID guid) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(StringFromCLSID(guid, &text), S_OK);
  std::u16string result = text == nullptr ? u"" : text;
  CoTaskMemFree(text);
  return result;
}

TEST(GuidTest, RegistryFormIsBracedUpperCase) {
  struct Case {
    const IID* iid;
    const char16_t* text;
  } cases[] = {
      {&IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
      {&IID_IDispatch, u"{00020400-0000-0000-C000-000000000046}"},
      {&IID_IErrorInfo, u"{1CF2B120-547D-101B-8E65-08002B2BD119}"},
      {&IID_ICreateErrorInfo, u"{22F03340-547D-101B-8E65-08002B2BD119}"},
      {&IID_ISupportErrorInfo, u"{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
      {&IID_IEnumVARIANT, u"{00020404-0000-0000-C000-000000000046}"},
      {&GUID_NULL, u"{00000000-0000-0000-0000-000000000000}"},
  };
  for (const Case& c : cases) {
    std::u16string text = registryText(*c.iid);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 38u);
  }
}

TEST(GuidTest, FixedBufferFormNeedsRoomForTheTerminator) {
  OLECHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{00020400-0000-0000-C000-000000000046}");
}

TEST(GuidTest, EqualityComparesAllSixteenBytes) {
  IID almost = IID_IDispatch;
  EXPECT_TRUE(IsEqualIID(almost, IID_IDispatch));
  EXPECT_TRUE(almost == IID_IDispatch);
  almost.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualIID(almost, IID_IDispatch));
  EXPECT_TRUE(almost != IID_IDispatch);
  EXPECT_FALSE(IID_IUnknown == IID_NULL);
}

}  // namespace
