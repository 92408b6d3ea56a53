// Shared pieces of the platform layer's tests: a fixture that fails a test
// which leaves BSTRs, SAFEARRAYs or heap blocks behind, a tiny COM object
// that counts its references, and small helpers for strings.
#ifndef QUILL_TESTS_NATIVE_TEST_SUPPORT_H
#define QUILL_TESTS_NATIVE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"

// Runs each test with a fresh temporary folder, removed afterwards.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  std::string folder;

  void SetUp() override {
    char pattern[] = "/tmp/quill-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0); }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

class LiveCountsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platformLiveCounts(&atStart)); }
  void TearDown() override {
    PlatformLiveCounts atEnd;
    ASSERT_TRUE(platformLiveCounts(&atEnd));
    EXPECT_EQ(atEnd.bstrs, atStart.bstrs) << "BSTRs left alive";
    EXPECT_EQ(atEnd.safeArrays, atStart.safeArrays) << "SAFEARRAYs left alive";
    EXPECT_EQ(atEnd.heapBlocks, atStart.heapBlocks) << "heap blocks left alive";
  }

 private:
  PlatformLiveCounts atStart{};
};

// Fails a test that leaves class objects or running objects registered, or
// registry keys open.
class RegistrationsTest : public LiveCountsTest {
 protected:
  void SetUp() override {
    LiveCountsTest::SetUp();
    ASSERT_TRUE(platformRegistrationCounts(&atStart));
  }
  void TearDown() override {
    PlatformRegistrationCounts atEnd;
    ASSERT_TRUE(platformRegistrationCounts(&atEnd));
    EXPECT_EQ(atEnd.classObjects, atStart.classObjects) << "class objects left registered";
    EXPECT_EQ(atEnd.activeObjects, atStart.activeObjects) << "running objects left registered";
    EXPECT_EQ(atEnd.openKeys, atStart.openKeys) << "registry keys left open";
    LiveCountsTest::TearDown();
  }

 private:
  PlatformRegistrationCounts atStart{};
};

// An IDispatch whose reference count the test reads; never deleted by
// Release, so that a test can see a count drop to zero. Its value property
// (DISPID_VALUE) is `value`.
class CountingObject : public IDispatch {
 public:
  LONG refs = 1;
  VARIANT value;

  CountingObject() { VariantInit(&value); }
  ~CountingObject() { VariantClear(&value); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)InterlockedDecrement(&refs); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE || flags != DISPATCH_PROPERTYGET || value.vt == VT_EMPTY)
      return DISP_E_MEMBERNOTFOUND;
    return VariantCopy(result, &value);
  }
};

// Stores a copy of `text` at `index` of a BSTR array; the array keeps its own.
inline void putString(SAFEARRAY* psa, LONG* index, const OLECHAR* text) {
  BSTR copy = SysAllocString(text);
  EXPECT_EQ(SafeArrayPutElement(psa, index, copy), S_OK);
  SysFreeString(copy);
}

// A BSTR's text, for comparisons.
inline std::u16string textOf(BSTR b) { return b == nullptr ? u"<null>" : std::u16string(b, SysStringLen(b)); }

#endif
