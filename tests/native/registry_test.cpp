/*
 * Exercises the platform layer's registry functions: creating, opening, querying and deleting
 * keys, and the error codes of calls that must fail. The tests put their keys under
 * Software\QuillTest or Software\Classes\Quill.Test, write strings through setString, and read
 * default values back by path through defaultString, which opens a handle of its own. The fixture
 * deletes both trees before the base class compares its counts, so a handle that a test leaves
 * open shows up as a failure on our layer. Where Wine answers differently, a test pins Wine's
 * answer, so that a change in it is noticed too.
 */
#include "test_support.h"

namespace {

class RegistryTest : public RegistrationsTest {
 protected:
  void TearDown() override {
    // The results are ignored because a test may have made neither tree, or deleted one itself.
    // Keys outlive the test process, and a leftover Deep\Key would make the next run report
    // REG_OPENED_EXISTING_KEY where a new key is expected.
    RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Quill.Test"));
    RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest"));
    RegistrationsTest::TearDown();
  }

  // A null name sets the key's default value. A failed ASSERT leaves only this helper, so the
  // calling test carries on after it.
  static void setString(HKEY key, LPCWSTR name, const OleText& text) {
    // The registry wants the size in bytes with the terminator counted: "abc" is (3 + 1) * 2 = 8.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             (DWORD)((text.size() + 1) * sizeof(OLECHAR))),
              (LSTATUS)ERROR_SUCCESS);
  }

  // The default string of root\path, or "<missing>".
  static OleText defaultString(HKEY root, LPCWSTR path) {
    // A key that cannot be opened and a key without a default value both read as "<missing>"; a
    // test that must tell them apart has to open the key itself.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != (LSTATUS)ERROR_SUCCESS) return OLESTR("<missing>");
    // Room for 63 characters and the terminator. A longer value would fail the query with
    // ERROR_MORE_DATA and so also read as "<missing>"; the longest one used here, a CLSID, needs
    // 39.
    OLECHAR buffer[64] = {};
    DWORD size = sizeof buffer, type = 0;
    LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    // Closed before the status is looked at, so that the early return does not leave the key open.
    RegCloseKey(key);
    if (status != (LSTATUS)ERROR_SUCCESS) return OLESTR("<missing>");
    EXPECT_EQ(type, REG_SZ);
    return buffer;
  }
};

TEST_F(RegistryTest, CreateReportsNewOrExistingAndNamesIgnoreCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the missing parents on the way; the disposition speaks of the last key in the path
  // only.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\Deep\\Key"), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, &disposition),
            (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  setString(key, nullptr, OLESTR("first"));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("SOFTWARE\\quilltest\\DEEP\\key"), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, &disposition),
            (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  // A third spelling still finds the string written through the first handle, so opening the
  // existing key for creation did not reset it.
  EXPECT_EQ(defaultString(HKEY_CURRENT_USER, OLESTR("software\\QUILLTEST\\deep\\Key")), OLESTR("first"));
}

TEST_F(RegistryTest, ClassesRootIsTheUsersClassesView) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Quill.Test\\CLSID"), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            (LSTATUS)ERROR_SUCCESS);
  setString(key, OLESTR(""), OLESTR("{00000000-0000-0000-0000-000000000001}"));
  RegCloseKey(key);
  if (runningUnderWine()) {
    // Wine's HKEY_CLASSES_ROOT is the machine's classes alone, where the
    // documentation has a merged view: "HKEY_CLASSES_ROOT provides a view of
    // the registry that merges the information from these two sources"
    // (HKEY_LOCAL_MACHINE\Software\Classes and HKEY_CURRENT_USER\Software\Classes;
    // "HKEY_CLASSES_ROOT Key").
    EXPECT_EQ(defaultString(HKEY_CLASSES_ROOT, OLESTR("quill.test\\clsid")), OLESTR("<missing>"))
        << "Wine's answer changed";
    return;
  }
  EXPECT_EQ(defaultString(HKEY_CLASSES_ROOT, OLESTR("quill.test\\clsid")), OLESTR("{00000000-0000-0000-0000-000000000001}"));
  // Deleting through the merged view must reach the user's own branch, which the next line reads
  // directly.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, OLESTR("Quill.Test")), (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(defaultString(HKEY_CURRENT_USER, OLESTR("Software\\Classes\\Quill.Test\\CLSID")), OLESTR("<missing>"));
}

TEST_F(RegistryTest, QueryGivesSizesAndAsksForRoom) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            (LSTATUS)ERROR_SUCCESS);
  setString(key, OLESTR("Name"), OLESTR("abc"));
  DWORD type = 0, size = 0;
  // A null buffer asks for the size alone. The name differs in case from the one stored, so value
  // names are matched without case as well.
  EXPECT_EQ(RegQueryValueExW(key, OLESTR("NAME"), nullptr, &type, nullptr, &size), (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);  // three characters and the terminator, in bytes
  OLECHAR small[2];
  // The size goes in as the buffer's room and comes out as the bytes needed, so it must be set
  // again before the call: 4 goes in here and 8 comes back.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, OLESTR("Name"), nullptr, &type, reinterpret_cast<LPBYTE>(small), &size),
            (LSTATUS)ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(RegQueryValueExW(key, OLESTR("Other"), nullptr, &type, nullptr, &size), (LSTATUS)ERROR_FILE_NOT_FOUND);
  // The default value was never set on this key, and it is reported like any other absent value.
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), (LSTATUS)ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryTest, FailuresByTheirPublishedCodes) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\Absent"), 0, KEY_READ, &key),
            (LSTATUS)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("\\Software"), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            (LSTATUS)ERROR_BAD_PATHNAME);
  // The address of a local variable was never handed out as a key, so it must be refused by its
  // value.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&key)), (LSTATUS)ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\Absent")), (LSTATUS)ERROR_FILE_NOT_FOUND);
  // Our store keeps the classes view whatever a caller deletes above it.
  // Never tried on the system's registry, where it would delete the user's
  // whole Software key.
  if (kOurLayer) {
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software")), (LSTATUS)ERROR_ACCESS_DENIED);
  }

  // A key opened for reading refuses writes.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest"), 0, nullptr, 0, KEY_READ, nullptr, &key,
                            nullptr),
            (LSTATUS)ERROR_SUCCESS);
  // The requested access binds the handle even when the same call has just created the key.
  BYTE one = 1;
  EXPECT_EQ(RegSetValueExW(key, OLESTR("x"), 0, REG_BINARY, &one, 1), (LSTATUS)ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  LSTATUS created = RegCreateKeyExW(key, OLESTR("Sub"), 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr);
  if (runningUnderWine()) {
    // Wine creates it, where the documentation has "The calling process must
    // have KEY_CREATE_SUB_KEY access to the key" (RegCreateKeyExW, hKey).
    EXPECT_EQ(created, (LSTATUS)ERROR_SUCCESS) << "Wine's answer changed";
    RegCloseKey(sub);
  } else {
    EXPECT_EQ(created, (LSTATUS)ERROR_ACCESS_DENIED);
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, AnOpenKeyDeletedUnderItsHandleSaysSo) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\Gone"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            (LSTATUS)ERROR_SUCCESS);
  // Removes the parent while the handle to Gone is still open.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest")), (LSTATUS)ERROR_SUCCESS);
  BYTE one = 1;
  EXPECT_EQ(RegSetValueExW(key, OLESTR("x"), 0, REG_BINARY, &one, 1), (LSTATUS)ERROR_KEY_DELETED);
  // The handle outlives its key and still has to be closed, once; the second close shows that the
  // first really gave it up.
  EXPECT_EQ(RegCloseKey(key), (LSTATUS)ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), (LSTATUS)ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeleteTreeWithoutSubkeyEmptiesTheKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\A\\B"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            (LSTATUS)ERROR_SUCCESS);
  RegCloseKey(key);
  // The first handle was for B, the deepest key, so the tree's top is opened anew to be emptied.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest"), 0, KEY_ALL_ACCESS, &key),
            (LSTATUS)ERROR_SUCCESS);
  setString(key, nullptr, OLESTR("value"));
  // With no subkey named, the key's values and subkeys go but the key itself stays.
  EXPECT_EQ(RegDeleteTreeW(key, nullptr), (LSTATUS)ERROR_SUCCESS);
  RegCloseKey(key);
  // "<missing>" alone would also fit a deleted key; the open that follows proves that only the
  // value is gone.
  EXPECT_EQ(defaultString(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest")), OLESTR("<missing>"));
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest"), 0, KEY_READ, &key), (LSTATUS)ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, OLESTR("Software\\QuillTest\\A"), 0, KEY_READ, &key),
            (LSTATUS)ERROR_FILE_NOT_FOUND);
}

}  // namespace
