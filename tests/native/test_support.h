// Shared pieces of the platform layer's tests: a fixture that fails a test
// which leaves BSTRs, SAFEARRAYs or heap blocks behind (where the layer is
// ours and counts them), a tiny COM object that counts its references, and
// small helpers for strings. The same tests build against the real Windows
// DLLs, where OLECHAR is wchar_t: wide literals are written OLESTR("...").
#ifndef QUILL_TESTS_NATIVE_TEST_SUPPORT_H
#define QUILL_TESTS_NATIVE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/oleTextType.h"  // for OleText
#include "platform/platform.h"

// Runs each test with a fresh temporary folder, removed afterwards.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  std::string folder;

  void SetUp() override {
    std::random_device random;
    std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("quill-test-" + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directory(made)) << made;
    folder = made.string();
  }
  void TearDown() override {
    std::error_code failure;
    std::filesystem::remove_all(folder, failure);
    EXPECT_FALSE(failure) << failure.message();
  }

  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Whether the platform under test is our layer, which keeps live counts and
// registration counts and has extras of its own (big blocks in mappings of
// their own); the system's DLLs have none of that.
#ifdef _WIN32
constexpr bool kOurLayer = false;
// There the test environment spies on the task allocator, which every BSTR
// and SAFEARRAY comes from once the BSTR cache is off, and counts its blocks.
void installTaskAllocatorSpy();
long taskAllocatorBlocks();
#else
constexpr bool kOurLayer = true;
#endif

// True when the system's DLLs are Wine's, whose answers some tests record
// where they differ from the platform's documentation.
inline bool runningUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// How many BSTRs and SAFEARRAYs are alive: our layer's counts, or the blocks
// of the system's task allocator (one per BSTR, one or more per SAFEARRAY).
inline long liveAllocations() {
#ifdef _WIN32
  return taskAllocatorBlocks();
#else
  PlatformLiveCounts counts;
  platformLiveCounts(&counts);
  return counts.bstrs + counts.safeArrays;
#endif
}

// Fails a test that leaves BSTRs, SAFEARRAYs or (on our layer) heap blocks
// alive.
class LiveCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startAllocations = liveAllocations();
    if (kOurLayer) {
      ASSERT_TRUE(platformLiveCounts(&atStart));
    }
  }
  void TearDown() override {
    EXPECT_EQ(liveAllocations(), startAllocations) << "BSTRs or SAFEARRAYs left alive";
    if (!kOurLayer) return;
    PlatformLiveCounts atEnd;
    ASSERT_TRUE(platformLiveCounts(&atEnd));
    EXPECT_EQ(atEnd.bstrs, atStart.bstrs) << "BSTRs left alive";
    EXPECT_EQ(atEnd.safeArrays, atStart.safeArrays) << "SAFEARRAYs left alive";
    EXPECT_EQ(atEnd.heapBlocks, atStart.heapBlocks) << "heap blocks left alive";
  }

 private:
  long startAllocations = 0;
  PlatformLiveCounts atStart{};
};

// Fails a test that leaves class objects or running objects registered, or
// registry keys open.
class RegistrationsTest : public LiveCountsTest {
 protected:
  void SetUp() override {
    LiveCountsTest::SetUp();
    if (kOurLayer) {
      ASSERT_TRUE(platformRegistrationCounts(&atStart));
    }
  }
  void TearDown() override {
    if (!kOurLayer) return LiveCountsTest::TearDown();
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

// Waits up to two seconds for done(), answering the calls COM delivers to
// the thread meanwhile: the system's DLLs give some references back through
// them. Our layer has none, so done() must hold at once.
template <typename Done>
bool waitFor(Done done) {
#ifdef _WIN32
  for (int i = 0; i < 200 && !done(); ++i) {
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    Sleep(10);
  }
#endif
  return done();
}

// Stores a copy of `text` at `index` of a BSTR array; the array keeps its own.
inline void putString(SAFEARRAY* psa, LONG* index, const OLECHAR* text) {
  BSTR copy = SysAllocString(text);
  EXPECT_EQ(SafeArrayPutElement(psa, index, copy), S_OK);
  SysFreeString(copy);
}

// A BSTR's text, for comparisons.
inline OleText textOf(BSTR b) { return b == nullptr ? OLESTR("<null>") : OleText(b, SysStringLen(b)); }

#endif
