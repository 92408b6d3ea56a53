#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "logFile.h"
#include "test_support.h"

namespace {

class LogFileTest : public TemporaryFolderTest {
 protected:
  std::string path;

  void SetUp() override {
    TemporaryFolderTest::SetUp();
    path = folder + "/Quill.err";
  }

  static std::string lineNumbered(int i) { return "line " + std::to_string(i) + "\n"; }
};

TEST_F(LogFileTest, TwoWritersFollowOneAnothersRotationsAndTheLastCutsTheTail) {
  SharedLogFile first, second;
  ASSERT_TRUE(first.open(path));
  ASSERT_TRUE(second.open(path));
  const uint64_t limit = 100;
  first.setLimit(limit);
  second.setLimit(limit);
  std::string written;
  for (int i = 0; i < 40; ++i) {
    std::string line = lineNumbered(i);
    ASSERT_TRUE((i % 3 == 0 ? second : first).append(line.data(), line.size()));
    written += line;
  }
  first.close();
  second.close();
  std::string rotated = contents(path + ".1");
  std::string current = contents(path);
  EXPECT_LE(rotated.size(), limit);
  EXPECT_LE(current.size(), limit);
  EXPECT_GT(rotated.size() + lineNumbered(0).size(), limit - 10);
  std::string kept = rotated + current;
  ASSERT_LE(kept.size(), written.size());
  EXPECT_EQ(kept, written.substr(written.size() - kept.size()));
  EXPECT_EQ(access((path + ".lock").c_str(), F_OK), -1);
}

TEST_F(LogFileTest, LinesPastAGrowthStepLandWholeAndTheFileEndsWithTheText) {
  SharedLogFile log;
  ASSERT_TRUE(log.open(path));
  std::string line(1000, 'x');
  line += "\n";
  std::string written;
  while (written.size() < 2 * SharedLogFile::growthStep + 10) {
    ASSERT_TRUE(log.append(line.data(), line.size()));
    written += line;
  }
  log.close();
  EXPECT_EQ(contents(path), written);
}

// A writer killed at a random moment, perhaps holding the lock, leaves the
// log usable: the next writer neither waits for ever nor keeps the zero tail.
TEST_F(LogFileTest, AWriterKilledAtAnyMomentLeavesTheLogUsable) {
  for (int round = 0; round < 5; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SharedLogFile log;
      if (!log.open(path)) _exit(1);
      for (;;) {
        std::string line = lineNumbered(round);
        log.append(line.data(), line.size());
      }
    }
    usleep(20000 + 10000 * round);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    alarm(20);  // a lock never given back fails the test instead of hanging it
    SharedLogFile log;
    ASSERT_TRUE(log.open(path));
    std::string mark = "after " + std::to_string(round) + "\n";
    ASSERT_TRUE(log.append(mark.data(), mark.size()));
    log.close();
    alarm(0);

    std::string text = contents(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    ASSERT_GE(text.size(), mark.size());
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
  }
  // Every line is whole, but for one a killed writer may have left half done.
  std::istringstream lines(contents(path));
  int broken = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("line ", 0) != 0 && line.rfind("after ", 0) != 0) ++broken;
  EXPECT_LE(broken, 5);
}

}  // namespace

namespace {

// A forked child that writes and exits normally leaves its parent's log
// whole and writable (it must not cut the tail the parent still writes into).
TEST_F(LogFileTest, AForkedChildThatExitsLeavesItsParentsLog) {
  SharedLogFile log;
  ASSERT_TRUE(log.open(path));
  std::string parent = "parent\n", child = "child\n";
  ASSERT_TRUE(log.append(parent.data(), parent.size()));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool written = log.append(child.data(), child.size());
    log.close();
    _exit(written ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(contents(path).size(), parent.size() + child.size());  // not cut
  ASSERT_TRUE(log.append(parent.data(), parent.size()));
  log.close();
  EXPECT_EQ(contents(path), parent + child + parent);
}

}  // namespace
