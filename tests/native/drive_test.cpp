/*
 * Opens files by Windows-style paths and checks where they land on the native disk. The fixture
 * points QUILL_DRIVE_C at a folder below a temporary one and makes the temporary one the working
 * directory, so drive paths and relative paths both end up inside it. The drive folder itself is
 * not made during set-up, because some tests check whether the platform code makes it or leaves it
 * alone. Environment and working directory belong to the whole process, so these tests cannot
 * share a process with others running at the same time.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_support.h"

namespace {

// Runs each test in a fresh temporary folder, as the working directory and
// as drive C.
class DriveTest : public TemporaryFolderTest {
 protected:
  std::string driveC;
  std::string savedDirectory;

  void SetUp() override {
    TemporaryFolderTest::SetUp();
    driveC = folder + "/driveC";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedDirectory = cwd;
    ASSERT_EQ(chdir(folder.c_str()), 0);
    setenv("QUILL_DRIVE_C", driveC.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILL_DRIVE_C");
    // The process steps out of the temporary folder before the base class finishes with it.
    EXPECT_EQ(chdir(savedDirectory.c_str()), 0);
    TemporaryFolderTest::TearDown();
  }

  // True when a name in `dir` holds a backslash.
  static bool hasBackslashName(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened counts as having no such name, so false does not prove that
    // the folder exists.
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(d))
      if (std::string(entry->d_name).find('\\') != std::string::npos) found = true;
    closedir(d);
    return found;
  }
};

TEST_F(DriveTest, DriveRootsMapOntoTheDriveFolder) {
  // Each spelling appends one line, so three lines in one file show that all three reached the
  // same place.
  for (const char* path : {"C:\\Quill.err", "c:\\Quill.err", "C:/Quill.err"}) {
    FILE* f = platformOpenFile(path, "a");
    ASSERT_NE(f, nullptr) << path;
    std::fputs("line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(contents(driveC + "/Quill.err"), "line\nline\nline\n");
  struct stat info;
  ASSERT_EQ(stat(driveC.c_str(), &info), 0);
  // The mask leaves the permission bits alone: the drive folder is made for its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(hasBackslashName(folder));
  EXPECT_FALSE(hasBackslashName(driveC));
}

TEST_F(DriveTest, BackslashesInsideTheDriveBecomeFolders) {
  ASSERT_EQ(mkdir((driveC).c_str(), 0700), 0);
  ASSERT_EQ(mkdir((driveC + "/logs").c_str(), 0700), 0);
  FILE* f = platformOpenFile("C:\\logs\\server.err", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(access((driveC + "/logs/server.err").c_str(), F_OK), 0);
  // Folders below the root are not made, as on Windows.
  EXPECT_EQ(platformOpenFile("C:\\missing\\x.err", "w"), nullptr);
}

TEST_F(DriveTest, PathsWithoutADriveOpenAsGiven) {
  FILE* f = platformOpenFile("plain.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(access((folder + "/plain.txt").c_str(), F_OK), 0);

  // A backslash is an ordinary character in a POSIX file name, so passing this path straight on
  // would create one file with a backslash in its name.
  EXPECT_EQ(platformOpenFile("dir\\file.txt", "w"), nullptr);
  EXPECT_EQ(platformOpenFile("D:\\other.err", "w"), nullptr);
  EXPECT_FALSE(hasBackslashName(folder));
}

TEST_F(DriveTest, WithoutASettingTheStateFolderServes) {
  unsetenv("QUILL_DRIVE_C");
  std::string state = folder + "/state";
  const char* savedState = std::getenv("XDG_STATE_HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = savedState != nullptr ? savedState : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  FILE* f = platformOpenFile("C:\\Quill_server.err", "a");
  // Restored before the ASSERT, which would leave the test on failure. A variable that was not set
  // is removed again, not set to nothing.
  if (savedState != nullptr)
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Neither `state` nor the folder in it existed before, so here the missing levels are made.
  EXPECT_EQ(access((state + "/QuillServer/Quill_server.err").c_str(), F_OK), 0);
}

}  // namespace

namespace {

TEST_F(DriveTest, NativePathsFollowTheRuleAndTouchNothingUnlessAsked) {
  struct Case {
    const char* windows;
    std::string native;
  } cases[] = {{"C:\\Quill.err", driveC + "/Quill.err"},
               {"c:\\logs\\a.err", driveC + "/logs/a.err"},
               {"plain.txt", "plain.txt"},
               {"dir\\file.txt", ""},
               {"D:\\other.err", ""}};
  for (const Case& c : cases) EXPECT_EQ(platformNativePath(c.windows, false), c.native) << c.windows;
  // The lookups above included paths on drive C, yet the folder is still absent; it appears only
  // after the call with true.
  EXPECT_EQ(access(driveC.c_str(), F_OK), -1);
  EXPECT_EQ(platformNativePath("C:\\Quill.err", true), driveC + "/Quill.err");
  EXPECT_EQ(access(driveC.c_str(), F_OK), 0);
}

}  // namespace
