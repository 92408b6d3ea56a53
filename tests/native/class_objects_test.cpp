/*
 * Checks COM's table of class objects, the ProgID lookups in the registry and the table of active
 * objects. The tests of the two tables register an object, look it up, revoke it by its cookie and
 * read reference counts to see who still holds it. The objects live on the test's stack with one
 * count of their own, so a count back at one means that every other holder has let go. That makes
 * the revocation before a test's end necessary: a table must not keep a pointer to an object that
 * is gone. The ProgID tests work on keys written before each test and deleted after it.
 */
#include <thread>

#include "test_support.h"

namespace {

const CLSID kClass = {0x5A1E0001, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
const CLSID kOther = {0x5A1E0002, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

// A class object whose every creation hands out the same counting instance.
class CountingFactory : public IClassFactory {
 public:
  // The starting count stands for the test that owns the factory. It can be read after others have
  // released theirs, because Release deletes nothing.
  LONG refs = 1;
  LONG locks = 0;
  CountingObject instance;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      // The pointer handed out carries a count of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs); }
  // Only counts down: the factory is a local variable of the test, so reaching zero must not
  // delete it.
  ULONG STDMETHODCALLTYPE Release() override { return (ULONG)InterlockedDecrement(&refs); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // The instance cannot become part of an outer object. CoCreateInstance has to pass this code
    // on to its caller unchanged, which the creation test checks.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The instance's QueryInterface adds the caller's count, and its refusal of an interface
    // becomes the result of the creation.
    return instance.QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    locks += lock ? 1 : -1;
    return S_OK;
  }
};

class ClassTableTest : public RegistrationsTest {};

TEST_F(ClassTableTest, RegistrationHoldsACountUntilRevoked) {
  CountingFactory factory, other;
  DWORD first = 0, second = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &first), S_OK);
  ASSERT_EQ(CoRegisterClassObject(kOther, &other, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &second), S_OK);
  EXPECT_NE(first, 0u);
  // Revocation goes by the cookie alone, so two registrations must not share one.
  EXPECT_NE(first, second);
  // Registration has to add at least one count. The check for exactly one after the revocation
  // shows that all that was added is given back.
  EXPECT_GT(factory.refs, 1);
  EXPECT_EQ(CoRevokeClassObject(first), S_OK);
  EXPECT_EQ(factory.refs, 1);
  // A cookie is good for one revocation; the second finds nothing and must not release the factory
  // again.
  EXPECT_EQ(CoRevokeClassObject(first), E_INVALIDARG);
  EXPECT_EQ(CoRevokeClassObject(second), S_OK);
  EXPECT_EQ(other.refs, 1);
}

TEST_F(ClassTableTest, CreationCountsTheInstanceAndGivesTheClassObjectBack) {
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  void* made = nullptr;
  ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IDispatch, &made), S_OK);
  EXPECT_EQ(made, static_cast<IDispatch*>(&factory.instance));
  // One count is the instance's own and one belongs to `made`. The factory's two below are the
  // test's and the table's, so the creation kept none for itself.
  EXPECT_EQ(factory.instance.refs, 2);
  EXPECT_EQ(factory.refs, 2);  // the table's count only
  static_cast<IUnknown*>(made)->Release();

  IClassFactory* classObject = nullptr;
  ASSERT_EQ(CoGetClassObject(kClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&classObject)),
            S_OK);
  // The test's count, the table's and the one that came with `classObject`.
  EXPECT_EQ(factory.refs, 3);
  classObject->Release();

  // The class is found in both calls here, and the creation then fails: first because of the outer
  // object, then because the instance has no IClassFactory.
  EXPECT_EQ(CoCreateInstance(kClass, &factory.instance, CLSCTX_ALL, IID_IUnknown, &made), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &made), E_NOINTERFACE);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  // Any non-null address will do: the check for null below then shows that the failing call
  // cleared the pointer.
  made = &cookie;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IDispatch, &made), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(factory.refs, 1);
  // The refused creations left no count behind on the instance either.
  EXPECT_EQ(factory.instance.refs, 1);
}

TEST_F(ClassTableTest, ContextsAndUseFlagsDecideWhoFindsTheClass) {
  struct Case {
    // The context and use flags given at registration, then the context the lookup asks for.
    DWORD registered, flags, asked;
    int gets;  // successful CoGetClassObject calls out of two
  } cases[] = {
      {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER, 2},
      {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, 2},  // also in-process for its process
      {CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE, CLSCTX_INPROC_SERVER, 0},
      {CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER, 0},
      {CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, CLSCTX_INPROC_SERVER, 0},  // for other processes only
      // Suspension holds back only other processes' activation requests.
      {CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, CLSCTX_INPROC_SERVER, 2},
  };
  for (const Case& c : cases) {
    // Each row has a factory and a registration of its own, revoked at the end of the row, so that
    // no lookup finds the class of an earlier one.
    CountingFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kClass, &factory, c.registered, c.flags, &cookie), S_OK);
    int gets = 0;
    // Two lookups tell a lasting registration from one used up by the first: that one would give
    // 1, where the rows expect 0 or 2.
    for (int i = 0; i < 2; ++i) {
      IUnknown* found = nullptr;
      HRESULT hr = CoGetClassObject(kClass, c.asked, nullptr, IID_IUnknown, reinterpret_cast<void**>(&found));
      if (hr == S_OK) {
        ++gets;
        found->Release();
      } else {
        EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
      }
    }
    EXPECT_EQ(gets, c.gets) << "registered " << c.registered << " flags " << c.flags << " asked " << c.asked;
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1);
  }
}

TEST_F(ClassTableTest, RefusesANullClassObject) {
  DWORD cookie = 0;
  EXPECT_EQ(CoRegisterClassObject(kClass, nullptr, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), E_INVALIDARG);
}

// What a server COM started does with its class objects: registers them
// suspended, resumes them at once, and counts its objects and locks in the
// server process's count; its classes are suspended again when that count
// comes back to zero.
TEST_F(ClassTableTest, SuspensionAndTheServerProcessCount) {
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
                                  &cookie),
            S_OK);
  EXPECT_EQ(CoResumeClassObjects(), S_OK);
  // Each call returns the count after its change: 1, 2, 1, 0. The numbers hold only if nothing
  // else in the process has a count open at this point.
  EXPECT_EQ(CoAddRefServerProcess(), 1u);
  EXPECT_EQ(CoAddRefServerProcess(), 2u);
  EXPECT_EQ(CoReleaseServerProcess(), 1u);
  EXPECT_EQ(CoReleaseServerProcess(), 0u);
  // Suspending succeeds although the count's return to zero has already suspended the classes, and
  // the cookie can still be revoked afterwards.
  EXPECT_EQ(CoSuspendClassObjects(), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1);
}

// COM refuses its class functions to a thread that entered no apartment.
TEST_F(ClassTableTest, AThreadOutsideEveryApartmentIsRefused) {
  CountingFactory factory;
  HRESULT registered = S_OK, created = S_OK, active = S_OK;
  // The new thread never calls CoInitializeEx. Its results start as S_OK, so a call that did not
  // refuse cannot pass, and they are read after join, when the thread has finished writing them.
  std::thread([&] {
    DWORD cookie = 0;
    registered = CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    void* made = nullptr;
    created = CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IDispatch, &made);
    IUnknown* found = nullptr;
    active = GetActiveObject(kClass, nullptr, &found);
  }).join();
  EXPECT_EQ(registered, CO_E_NOTINITIALIZED);
  EXPECT_EQ(created, CO_E_NOTINITIALIZED);
  EXPECT_EQ(active, CO_E_NOTINITIALIZED);
  // The refused registration must not have kept a count on the factory.
  EXPECT_EQ(factory.refs, 1);
}

// Writes its keys where the user's registrations go; under Wine, whose
// HKEY_CLASSES_ROOT leaves those out (see RegistryTest), into its machine
// classes as well, so that the lookups have something to find.
class ProgIdTest : public RegistrationsTest {
 protected:
  // Pairs of a key's path and the text of its default value. The first class id is in lower case
  // and the path in the second row in upper case, so the lookups must not depend on case. The last
  // row is a ProgID that exists but leads to no readable class id.
  static constexpr const OLECHAR* kKeys[][2] = {
      {OLESTR("Quill.Calc\\CLSID"), OLESTR("{5a1e0001-1234-5678-9abc-def012345678}")},
      {OLESTR("CLSID\\{5A1E0001-1234-5678-9ABC-DEF012345678}\\ProgID"), OLESTR("Quill.Calc")},
      {OLESTR("Quill.Broken\\CLSID"), OLESTR("not a class id")},
  };
  // The topmost keys of what kKeys writes. A new row there under another key needs its tree here,
  // or it stays in the registry after the tests.
  static constexpr const OLECHAR* kTrees[] = {OLESTR("Quill.Calc"), OLESTR("Quill.Broken"),
                                              OLESTR("CLSID\\{5A1E0001-1234-5678-9ABC-DEF012345678}")};

  void SetUp() override {
    RegistrationsTest::SetUp();
    for (const auto& key : kKeys) {
      writeDefault(HKEY_CURRENT_USER, OleText(OLESTR("Software\\Classes\\")) + key[0], key[1]);
      if (runningUnderWine()) writeDefault(HKEY_CLASSES_ROOT, key[0], key[1]);
    }
  }
  void TearDown() override {
    for (const OLECHAR* tree : kTrees) {
      // Deletes the subkeys too. The result is not checked, so a tree that was never written does
      // not fail the test.
      RegDeleteTreeW(HKEY_CURRENT_USER, (OleText(OLESTR("Software\\Classes\\")) + tree).c_str());
      if (runningUnderWine()) RegDeleteTreeW(HKEY_CLASSES_ROOT, tree);
    }
    RegistrationsTest::TearDown();
  }
  // A failed ASSERT_EQ leaves only this function: the failure is recorded, but the caller goes on.
  static void writeDefault(HKEY root, const OleText& path, const OleText& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              (LSTATUS)ERROR_SUCCESS);
    // The null name stands for the key's default value. The size is in bytes and includes the
    // terminator: "Quill.Calc" takes (10 + 1) * 2 = 22.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   (DWORD)((text.size() + 1) * sizeof(OLECHAR)));
    RegCloseKey(key);
  }
};

// What the library's registrations rely on: a ProgID written for the user
// alone resolves. Wine's lookups see only the machine's classes, against
// the documentation (see RegistryTest.ClassesRootIsTheUsersClassesView).
TEST_F(ProgIdTest, AProgIdOfTheUserAloneResolves) {
  // Written for the user only, even under Wine, unlike the keys of SetUp.
  writeDefault(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Quill.Mine\\CLSID"),
               OLESTR("{5A1E0001-1234-5678-9ABC-DEF012345678}"));
  CLSID clsid = CLSID_NULL;
  HRESULT hr = CLSIDFromProgID(OLESTR("Quill.Mine"), &clsid);
  // kTrees does not list this key, so the test deletes it itself, before looking at the result.
  RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Quill.Mine"));
  if (runningUnderWine()) {
    EXPECT_EQ(hr, CO_E_CLASSSTRING) << "Wine's answer changed";
  } else {
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(clsid == kClass);
  }
}

TEST_F(ProgIdTest, ProgIdsResolveBothWays) {
  // The key was written as "Quill.Calc"; the lookup has to ignore case.
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(CLSIDFromProgID(OLESTR("quill.calc"), &clsid), S_OK);
  EXPECT_TRUE(clsid == kClass);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kClass, &progid), S_OK);
  EXPECT_EQ(OleText(progid), OLESTR("Quill.Calc"));
  // The text belongs to the caller, who frees it with CoTaskMemFree; it is compared before that.
  CoTaskMemFree(progid);
  // A non-null start, never read through, so that the null below must come from the failing call.
  progid = reinterpret_cast<LPOLESTR>(&clsid);
  EXPECT_EQ(ProgIDFromCLSID(kOther, &progid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progid, nullptr);
}

TEST_F(ProgIdTest, TextsThatNameNoClass) {
  struct Case {
    const OLECHAR* text;
    // CLSIDFromProgID takes only ProgIDs, so a class id in braces is an error to it.
    // CLSIDFromString takes both: a text without an opening brace counts as a ProgID and may be
    // unregistered, while one with a brace must be well formed to the last character. A missing
    // digit, a '+' for a '-' or a trailing 'x' spoils it.
    HRESULT fromProgId, fromString;
  } cases[] = {
      {OLESTR("Quill.Calc"), S_OK, S_OK},
      {OLESTR("{5A1E0001-1234-5678-9ABC-DEF012345678}"), CO_E_CLASSSTRING, S_OK},
      {OLESTR("{5a1e0001-1234-5678-9abc-def012345678}"), CO_E_CLASSSTRING, S_OK},
      {OLESTR("Quill.Unknown"), CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG},
      {OLESTR("Quill.Broken"), CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG},
      {OLESTR("CLSID\\{5A1E0001-1234-5678-9ABC-DEF012345678}"), CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG},
      {OLESTR("{5A1E0001-1234-5678-9ABC-DEF01234567}"), CO_E_CLASSSTRING, CO_E_CLASSSTRING},
      {OLESTR("{5A1E0001-1234-5678-9ABC-DEF012345678}x"), CO_E_CLASSSTRING, CO_E_CLASSSTRING},
      {OLESTR("{5A1E0001+1234-5678-9ABC-DEF012345678}"), CO_E_CLASSSTRING, CO_E_CLASSSTRING},
      {OLESTR(""), CO_E_CLASSSTRING, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    std::string what(c.text, c.text + OleText(c.text).size());
    // Starts as another class, so that finding kClass shows the call wrote it. It is reset before
    // the second call, which could otherwise pass on the first one's answer.
    CLSID clsid = kOther;
    EXPECT_EQ(CLSIDFromProgID(c.text, &clsid), c.fromProgId) << what;
    if (c.fromProgId == S_OK) {
      EXPECT_TRUE(clsid == kClass) << what;
    }
    clsid = kOther;
    HRESULT fromString = CLSIDFromString(c.text, &clsid);
    if (runningUnderWine() && c.fromString == REGDB_E_CLASSNOTREG) {
      // Wine finds a text that names no registered ProgID ill-formed, where
      // the documentation has "REGDB_E_CLASSNOTREG: The CLSID corresponding
      // to the class string was not found in the registry" (CLSIDFromString).
      EXPECT_EQ(fromString, CO_E_CLASSSTRING) << what << ": Wine's answer changed";
    } else {
      EXPECT_EQ(fromString, c.fromString) << what;
    }
    if (c.fromString == S_OK) {
      EXPECT_TRUE(clsid == kClass) << what;
    }
  }
}

class RunningObjectsTest : public RegistrationsTest {};

TEST_F(RunningObjectsTest, StrongRegistrationHoldsACountAndLookupAddsOne) {
  CountingObject object;
  DWORD cookie = 0;
  ASSERT_EQ(RegisterActiveObject(&object, kClass, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  // Taken as the baseline, since only the lookup has to add exactly one; the number of counts a
  // strong registration holds is left open.
  LONG registered = object.refs;
  EXPECT_GT(registered, 1);
  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.refs, registered + 1);
  found->Release();
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  EXPECT_EQ(object.refs, 1);
  // `found` still has the old address here, so the null afterwards shows that the failed lookup
  // cleared it.
  EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), E_INVALIDARG);
}

TEST_F(RunningObjectsTest, TheFirstRegistrationStaysFound) {
  CountingObject first, second;
  DWORD weak = 0, strong = 0;
  ASSERT_EQ(RegisterActiveObject(&first, kClass, ACTIVEOBJECT_WEAK, &weak), S_OK);
  // This is a success code: the second object is registered as well, behind the first, and has a
  // cookie that must be revoked.
  EXPECT_EQ(RegisterActiveObject(&second, kClass, ACTIVEOBJECT_STRONG, &strong), MK_S_MONIKERALREADYREGISTERED);
  EXPECT_NE(weak, strong);
  IUnknown* found = nullptr;
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(&first));
  found->Release();
  EXPECT_EQ(GetActiveObject(kOther, nullptr, &found), MK_E_UNAVAILABLE);
  EXPECT_EQ(RevokeActiveObject(weak, nullptr), S_OK);
  // With the first registration gone, the same lookup reaches the second object.
  ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
  EXPECT_EQ(found, static_cast<IUnknown*>(&second));
  found->Release();
  EXPECT_EQ(RevokeActiveObject(strong, nullptr), S_OK);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 1);
}

}  // namespace
