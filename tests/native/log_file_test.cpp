#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "child_process.h"
#include "log/logFile.h"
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

// The children of the tests below: `path` is the log, `n` a round.
void splitArgument(std::string* path, int* n) {
  std::string argument = childArgument();
  size_t space = argument.rfind(' ');
  *path = argument.substr(0, space);
  *n = std::stoi(argument.substr(space + 1));
}

// Writes lines numbered n until killed.
TEST(LogFileChild, WritesUntilKilled) {
  if (childArgument() == nullptr) GTEST_SKIP() << "another test's child";
  std::string path;
  int n = 0;
  splitArgument(&path, &n);
  SharedLogFile log;
  if (!log.open(path)) std::exit(1);
  std::FILE* started = std::fopen((path + ".started").c_str(), "w");
  if (started != nullptr) std::fclose(started);
  for (;;) {
    std::string line = "line " + std::to_string(n) + "\n";
    log.append(line.data(), line.size());
  }
}

// Reserves `n` bytes and dies before it copies anything there. When it is
// the log's only writer (the path ends in "+writer"), a second writer of
// its own writes a line before and one after.
TEST(LogFileChild, DiesHoldingAReservation) {
  if (childArgument() == nullptr) GTEST_SKIP() << "another test's child";
  std::string path;
  int n = 0;
  splitArgument(&path, &n);
  bool onlyWriter = path.size() > 7 && path.compare(path.size() - 7, 7, "+writer") == 0;
  if (onlyWriter) path.resize(path.size() - 7);
  const std::string before = "before\n", after = "after\n";
  SharedLogFile dying, writing;
  if (!dying.open(path) || !writing.open(path)) std::exit(1);
  if (onlyWriter && !writing.append(before.data(), before.size())) std::exit(1);
  if (dying.reserve(n) == nullptr) std::exit(1);
  if (onlyWriter && !writing.append(after.data(), after.size())) std::exit(1);
  dieNow();
}

// A writer killed at a random moment, perhaps holding the lock, leaves the
// log usable: the next writer neither waits for ever nor keeps the zero tail.
TEST_F(LogFileTest, AWriterKilledAtAnyMomentLeavesTheLogUsable) {
  for (int round = 0; round < 5; ++round) {
    std::remove((path + ".started").c_str());
    ChildProcess child("LogFileChild.WritesUntilKilled", path + " " + std::to_string(round));
    ASSERT_TRUE(child.running());
    for (int i = 0; i < 1000 && access((path + ".started").c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * round));
    child.kill();
    ASSERT_TRUE(child.wait());

    HangGuard guard(20);
    SharedLogFile log;
    ASSERT_TRUE(log.open(path));
    std::string mark = "after " + std::to_string(round) + "\n";
    ASSERT_TRUE(log.append(mark.data(), mark.size()));
    log.close();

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

// Two writers take turns with lines that cross growth steps: each finds the
// file grown by the other past its own view and maps more before reserving.
TEST_F(LogFileTest, WritersTakingTurnsAcrossGrowthStepsKeepEveryLineInOrder) {
  SharedLogFile first, second;
  ASSERT_TRUE(first.open(path));
  ASSERT_TRUE(second.open(path));
  std::string written;
  for (int i = 0; written.size() < 3 * SharedLogFile::growthStep; ++i) {
    // Long runs by one writer, so that the other's view falls behind.
    std::string line = lineNumbered(i) + std::string(700 + i % 300, 'x') + "\n";
    ASSERT_TRUE(((i / 2000) % 2 == 0 ? first : second).append(line.data(), line.size()));
    written += line;
  }
  first.close();
  second.close();
  EXPECT_EQ(contents(path), written);
}

// A line reserved before another writer rotates the log is copied afterwards:
// it lands whole in the renamed file, which was cut after it, not before.
TEST_F(LogFileTest, ALineReservedBeforeARotationLandsInTheRenamedFile) {
  SharedLogFile first, second;
  ASSERT_TRUE(first.open(path));
  ASSERT_TRUE(second.open(path));
  first.setLimit(100);
  second.setLimit(100);
  std::string start = "start\n", inFlight = "in flight\n", last = "last\n";
  ASSERT_TRUE(first.append(start.data(), start.size()));
  char* reserved = first.reserve(inFlight.size());
  ASSERT_NE(reserved, nullptr);
  std::string others;
  for (int i = 0; access((path + ".1").c_str(), F_OK) != 0; ++i) {
    ASSERT_LT(i, 100);
    std::string line = lineNumbered(i);
    ASSERT_TRUE(second.append(line.data(), line.size()));
    others += line;
  }
  std::memcpy(reserved, inFlight.data(), inFlight.size());
  ASSERT_TRUE(first.append(last.data(), last.size()));
  first.close();
  second.close();
  std::string rotated = contents(path + ".1");
  std::string current = contents(path);
  EXPECT_EQ(rotated.substr(0, start.size() + inFlight.size()), start + inFlight);
  EXPECT_EQ(rotated.find('\0'), std::string::npos);
  EXPECT_LE(rotated.size(), 100u);
  EXPECT_EQ(rotated + current, start + inFlight + others + last);
  EXPECT_GT(current.size(), last.size());
}

// A writer killed between reserving a line and copying it leaves zeros amid
// the text; who finds it died turns them into a blank line: the last writer
// to close, or the first to open after everyone died.
TEST_F(LogFileTest, ARangeADeadWriterReservedBecomesABlankLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows backend counts its writers in the shared record, which a killed writer never "
                  "leaves, and starts a fresh record after everyone died: neither the last writer out nor the "
                  "next one in learns of the hole, which stays zeros";
#endif
  const std::string before = "before\n", after = "after\n";
  const size_t holeSize = 12;
  const std::string blank = std::string(holeSize - 1, ' ') + "\n";
  for (bool survivorCloses : {true, false}) {
    SCOPED_TRACE(survivorCloses ? "the survivor closes last" : "the next writer opens");
    std::remove(path.c_str());
    SharedLogFile survivor;
    if (survivorCloses) {
      ASSERT_TRUE(survivor.open(path));
      ASSERT_TRUE(survivor.append(before.data(), before.size()));
    }
    ChildProcess child("LogFileChild.DiesHoldingAReservation",
                       path + (survivorCloses ? "" : "+writer") + " " + std::to_string(holeSize));
    ASSERT_TRUE(child.wait());
    if (!survivorCloses) {
      ASSERT_TRUE(survivor.open(path));
    }
    ASSERT_TRUE(survivor.append(after.data(), after.size()));
    survivor.close();
    std::string expected = before + blank + after;
    if (!survivorCloses) expected += after;
    EXPECT_EQ(contents(path), expected);
  }
}

}  // namespace

namespace {

#ifndef _WIN32  // Windows has no fork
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
#endif

}  // namespace
