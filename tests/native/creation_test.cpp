// The library's creation code without R (src/create/ and the server
// process's lifetime in src/server/), with a C++ maker of objects standing in
// for R's factory.
#include <atomic>
#include <thread>

#include "create/classKeys.h"
#include "create/classObject.h"
#include "create/classRegistration.h"
#include "create/messageLoop.h"
#include "server/serverProcess.h"
#include "test_support.h"

namespace {

// The same id as kMadeText in binary form. The two must change together, since the key tests write
// the text while the class object tests register this one.
const CLSID kMadeClass = {0x5A1E0101, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
const OLECHAR kMadeText[] = OLESTR("{5A1E0101-1234-5678-9ABC-DEF012345678}");

// Makes CountingObjects, which the test frees; fails with `failure` when set.
class CountingMaker final : public InstanceMaker {
 public:
  explicit CountingMaker(HRESULT failure, int* made) : m_failure(failure), m_made(made) {}
  HRESULT makeInstance(REFIID iid, void** ppv) override {
    // Tested before the counter moves, so a refused request does not count as made.
    if (FAILED(m_failure)) return m_failure;
    ++*m_made;
    return made.QueryInterface(iid, ppv);
  }
  // Part of the maker, not a separate allocation: pointers handed to clients are valid just as
  // long as the maker, so they must be released before the class object that owns it.
  CountingObject made;

 private:
  HRESULT m_failure;
  int* m_made;
};

// This process plays a server that COM started: its lifetime follows its
// clients' references.
class CreationTest : public RegistrationsTest {
 protected:
  void SetUp() override {
    RegistrationsTest::SetUp();
    serverProcess::begin(true);
  }
};

TEST_F(CreationTest, TheLaunchSwitches) {
  // Either prefix and any letter case will do, but the word must match whole: "/Automations" is
  // one letter too long and "-Embed" is cut short.
  for (const char* yes : {"-Embedding", "/Embedding", "-embedding", "/AUTOMATION", "-Automation"})
    EXPECT_TRUE(isLaunchSwitch(yes)) << yes;
  for (const char* no : {"Embedding", "--Embedding", "-Embed", "/Automations", "", "-", "/"})
    EXPECT_FALSE(isLaunchSwitch(no)) << no;
  EXPECT_FALSE(isLaunchSwitch(nullptr));
}

TEST_F(CreationTest, AClassObjectMakesObjectsThroughItsMaker) {
  int made = 0;
  // The class object takes ownership. This plain pointer is kept to look inside the maker and
  // dangles after the final Release of the class object.
  auto* maker = new CountingMaker(S_OK, &made);
  auto* classObject = new ClassObject(std::unique_ptr<InstanceMaker>(maker));
  DWORD cookie = 0;
  ASSERT_EQ(registerClass(kMadeClass, classObject, &cookie), S_OK);
  // Registering comes first, then resuming, and after that the client's request.
  ASSERT_EQ(resumeClasses(), S_OK);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kMadeClass, nullptr, CLSCTX_ALL, IID_IDispatch, &object), S_OK);
  // Client and server share a thread here, so the client gets the maker's own object, not a proxy.
  EXPECT_EQ(object, static_cast<IDispatch*>(&maker->made));
  EXPECT_EQ(made, 1);
  static_cast<IUnknown*>(object)->Release();

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(kMadeClass, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // An outer object is refused, as is a null place for the answer on the next line. Neither
  // request reaches the maker, so the count of made objects stays at 1.
  EXPECT_EQ(factory->CreateInstance(&maker->made, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(made, 1);
  factory->Release();
  EXPECT_EQ(revokeClass(cookie), S_OK);
  // Back at its resting count of 1: the client's reference was returned. This must be read before
  // the class object goes, because the object is freed with the maker.
  EXPECT_EQ(maker->made.refs, 1);
  classObject->Release();  // the maker goes with it
}

TEST_F(CreationTest, AMakersFailureIsTheClientsAnswer) {
  int made = 0;
  auto* classObject = new ClassObject(std::unique_ptr<InstanceMaker>(new CountingMaker(E_ACCESSDENIED, &made)));
  DWORD cookie = 0;
  ASSERT_EQ(registerClass(kMadeClass, classObject, &cookie), S_OK);
  ASSERT_EQ(resumeClasses(), S_OK);
  // Starts as a non-null pointer, so that finding null afterwards shows it was cleared by the
  // failed call.
  void* object = &cookie;
  EXPECT_EQ(CoCreateInstance(kMadeClass, nullptr, CLSCTX_ALL, IID_IDispatch, &object), E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(revokeClass(cookie), S_OK);
  classObject->Release();
}

// Locks and clients' connections hold the server process; when the last
// goes, a server COM started has done its work.
TEST_F(CreationTest, LocksAndConnectionsHoldTheServerProcess) {
  int made = 0;
  auto* classObject = new ClassObject(std::unique_ptr<InstanceMaker>(new CountingMaker(S_OK, &made)));
  // The later checks are relative to this value, so they do not depend on the process starting
  // with no references.
  long before = serverProcess::references();
  classObject->LockServer(TRUE);
  classObject->LockServer(TRUE);
  EXPECT_EQ(classObject->lockCount(), 2);
  EXPECT_EQ(serverProcess::references(), before + 2);
  classObject->LockServer(FALSE);
  classObject->LockServer(FALSE);
  classObject->LockServer(FALSE);  // one too many changes nothing
  EXPECT_EQ(serverProcess::references(), before);
  EXPECT_TRUE(serverProcess::finished());

  // A class object released with a lock standing gives it back.
  classObject->LockServer(TRUE);
  EXPECT_FALSE(serverProcess::finished());
  classObject->Release();
  EXPECT_EQ(serverProcess::references(), before);

  CountingObject object;
  // Constructed after the object it refers to, so it is destroyed before it.
  ExternalConnections connections(&object);
  EXPECT_EQ(connections.AddConnection(EXTCONN_WEAK, 0), 0u);  // only strong ones count
  EXPECT_EQ(connections.AddConnection(EXTCONN_STRONG, 0), 1u);
  EXPECT_EQ(connections.AddConnection(EXTCONN_STRONG, 0), 2u);
  // Two strong connections add one process reference, not two: the first takes it and the last
  // gives it back. That is why the release to 1 below still leaves the server unfinished.
  EXPECT_EQ(serverProcess::references(), before + 1);
  EXPECT_EQ(connections.ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 1u);
  EXPECT_FALSE(serverProcess::finished());
  EXPECT_EQ(connections.ReleaseConnection(EXTCONN_STRONG, 0, TRUE), 0u);
  EXPECT_EQ(serverProcess::references(), before);
  EXPECT_TRUE(serverProcess::finished());
  // Counting connections left the object's own references as they were.
  EXPECT_EQ(object.refs, 1);
}

// An object that answers its IExternalConnection: what COM's stubs look for.
class ConnectedObject : public CountingObject {
 public:
  ExternalConnections connections{this};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IExternalConnection) {
      *ppv = static_cast<IExternalConnection*>(&connections);
      // The count is taken on the whole object, since the connections are a member and cannot
      // outlive it.
      AddRef();
      return S_OK;
    }
    return CountingObject::QueryInterface(riid, ppv);
  }
};

TEST_F(CreationTest, AnExternalLockIsAStrongConnection) {
  ConnectedObject object;
  // COM reports the external lock to the object's IExternalConnection, which the overridden
  // QueryInterface supplies. Without that answer the strong count would stay at 0.
  ASSERT_EQ(CoLockObjectExternal(&object, TRUE, TRUE), S_OK);
  EXPECT_EQ(object.connections.strongConnections(), 1);
  ASSERT_EQ(CoLockObjectExternal(&object, FALSE, TRUE), S_OK);
  EXPECT_EQ(object.connections.strongConnections(), 0);
  // The count is waited for, not read once, as COM may let go of its references later. The object
  // is on the stack, so they must be gone before the test returns.
  EXPECT_TRUE(waitFor([&] { return object.refs == 1; }));
}

TEST_F(CreationTest, KeysNameTheClassAndItsLauncher) {
  ClassKeys keys{OLESTR("Quill.Made"), kMadeText, OLESTR("A made class"),
                 OLESTR("\"C:\\R\\bin\\Rscript.exe\" \"C:\\srv.R\" /Automation")};
  ASSERT_EQ(writeClassKeys(keys), (LSTATUS)ERROR_SUCCESS);
  struct Case {
    // The path is relative to the classes root, and the value is the one the key holds under no
    // name.
    OleText path, value;
  } cases[] = {{OLESTR("Quill.Made"), OLESTR("A made class")},
               {OLESTR("Quill.Made\\CLSID"), kMadeText},
               {OleText(OLESTR("CLSID\\")) + kMadeText, OLESTR("A made class")},
               {OleText(OLESTR("CLSID\\")) + kMadeText + OLESTR("\\ProgID"), OLESTR("Quill.Made")},
               {OleText(OLESTR("CLSID\\")) + kMadeText + OLESTR("\\LocalServer32"), keys.localServer}};
  for (const Case& c : cases) {
    OleText value;
    EXPECT_TRUE(readClassesValue(c.path, &value)) << std::string(c.path.begin(), c.path.end());
    EXPECT_EQ(value, c.value);
  }
  // Written again without a command line, the launcher goes.
  keys.localServer.clear();
  ASSERT_EQ(writeClassKeys(keys), (LSTATUS)ERROR_SUCCESS);
  OleText value;
  EXPECT_FALSE(readClassesValue(OleText(OLESTR("CLSID\\")) + kMadeText + OLESTR("\\LocalServer32"), &value));
  // Just the launcher's key went; the rest of the registration stands.
  EXPECT_TRUE(readClassesValue(OLESTR("Quill.Made\\CLSID"), &value));

  std::pair<LSTATUS, LSTATUS> deleted = deleteClassKeys(keys.progid, keys.clsid);
  EXPECT_EQ(deleted.first, (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(deleted.second, (LSTATUS)ERROR_SUCCESS);
  EXPECT_FALSE(readClassesValue(OLESTR("Quill.Made"), &value));
  EXPECT_FALSE(readClassesValue(OleText(OLESTR("CLSID\\")) + kMadeText, &value));
  // A second deletion reports the missing key instead of success, so a caller can tell that
  // nothing was registered.
  deleted = deleteClassKeys(keys.progid, keys.clsid);
  EXPECT_EQ(deleted.first, (LSTATUS)ERROR_FILE_NOT_FOUND);
}

// The answers of CoInitializeEx the library meets on its thread.
TEST_F(CreationTest, TheApartmentAThreadIsIn) {
  struct Case {
    const char* what;
    bool enterFirst;
    DWORD model;  // what someone else entered first
    HRESULT expected;
  } cases[] = {
      {"a thread in none", false, 0, S_OK},
      {"a thread in a single-threaded apartment already (S_FALSE)", true, COINIT_APARTMENTTHREADED, S_OK},
      {"a thread in the multithreaded apartment", true, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
  };
  for (const Case& c : cases) {
    // Failure values to start with: if the thread stops early, the comparisons after the join fail
    // instead of passing on unset results.
    HRESULT entered = E_FAIL, again = E_FAIL, registered = E_FAIL, published = E_FAIL;
    CountingObject object;
    // An apartment belongs to a thread, so each case gets a new one. The join comes before the
    // results are read, so they need no lock.
    std::thread([&] {
      if (c.enterFirst) {
        ASSERT_EQ(CoInitializeEx(nullptr, c.model), S_OK);
      }
      entered = enterApartment();
      // The second answer must equal the first. Plain CoInitializeEx would say S_FALSE here, which
      // enterApartment turns into S_OK.
      again = enterApartment();
      DWORD cookie = 0;
      if (entered == RPC_E_CHANGED_MODE) {
        registered = registerClass(kMadeClass, &object, &cookie);
        published = publishActiveObject(&object, kMadeClass, &cookie);
      }
      // Balances the CoInitializeEx that this test made itself.
      if (c.enterFirst) CoUninitialize();
    }).join();
    EXPECT_EQ(entered, c.expected) << c.what;
    EXPECT_EQ(again, c.expected) << c.what;
    if (c.expected == RPC_E_CHANGED_MODE) {
      // Calls from other processes would come on threads R cannot run on.
      EXPECT_EQ(registered, RPC_E_CHANGED_MODE);
      EXPECT_EQ(published, RPC_E_CHANGED_MODE);
      // A refused registration keeps no reference to the object, which is about to leave its
      // scope.
      EXPECT_EQ(object.refs, 1);
    }
  }
}

TEST_F(CreationTest, ServingEndsWhenDoneOrWhenTimeIsUp) {
  // Static, so the lambda can reach it without a capture. It outlives a run of the test, hence the
  // reset on the next line.
  static std::atomic<int> asked{0};
  asked = 0;
  // The condition holds at the third question, long before the limit of 5000 ms. The count must
  // then be exactly 3: once it has held, it is not asked again.
  serveUntil([] { return ++asked >= 3; }, 5000);
  EXPECT_EQ(asked.load(), 3);
  auto start = std::chrono::steady_clock::now();
  // This condition stays false, so the 120 ms limit has to end the call. Returning earlier is an
  // error, while the upper bound of 5 seconds leaves room for a slow machine.
  serveUntil([] { return false; }, 120);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(120));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
