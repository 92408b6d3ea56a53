#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/journaledLog.h"
#include "log/logJournal.h"
#include "test_support.h"

namespace {

std::vector<std::string> reported;
void collect(const std::string& message) { reported.push_back(message); }

class LogFileTest : public TemporaryFolderTest {
 protected:
  std::string path;

  void SetUp() override {
    TemporaryFolderTest::SetUp();
    path = folder + "/Quill.err";
    reported.clear();
  }

  static std::string lineNumbered(int i) { return "line " + std::to_string(i) + "\n"; }

  static bool append(JournaledLog* log, const std::string& line) { return log->append({{line.data(), line.size()}}); }

  // Waits up to `seconds` for `done`; true when it came.
  static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> journals() const {
    return logos::namesIn(folder, "Quill.err.", ".journal");
  }

  static mode_t modeOf(const std::string& file) {
    struct stat info;
    return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  static std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs `body` in a child process and gives its exit status: what kills
  // the child (a fault) leaves the suite running.
  static int inChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(LogFileTest, ALineIsInThePlainTextFileSoonWhileItsWriterGoesOn) {
  std::string nested = folder + "/state/QuillServer";
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(nested, "Quill.err", true, &why)) << why;
  ASSERT_TRUE(log.isJournaled());
  std::string file = nested + "/Quill.err";
  std::string first = "first line\n", second = "after a quiet spell\n";
  ASSERT_TRUE(append(&log, first));
  EXPECT_TRUE(waitFor([&] { return contents(file) == first; }));
  // The flusher went back to sleep; a line wakes it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(append(&log, second));
  EXPECT_TRUE(waitFor([&] { return contents(file) == first + second; }));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(log.journalPath()), 0600u);
  EXPECT_EQ(modeOf(folder + "/state"), 0700u);
  EXPECT_EQ(modeOf(nested), 0700u);
  log.close();
  EXPECT_EQ(contents(file), first + second);
  EXPECT_EQ(logos::namesIn(nested, "Quill.err.", ".journal").size(), 0u);
  EXPECT_TRUE(reported.empty());
}

// Two writers flushing in turn: each finds the file the other rotated and
// follows it, and what both files keep is the end of what was written.
TEST_F(LogFileTest, TwoWritersFollowOneAnothersRotationsWithinTheLimit) {
  JournaledLog first(collect), second(collect);
  const uint64_t limit = 100;
  first.setLimit(limit);
  second.setLimit(limit);
  std::string why;
  ASSERT_TRUE(first.open(folder, "Quill.err", true, &why));
  ASSERT_TRUE(second.open(folder, "Quill.err", true, &why));
  std::string written;
  for (int i = 0; i < 40; ++i) {
    JournaledLog& writer = i % 3 == 0 ? second : first;
    std::string line = lineNumbered(i);
    ASSERT_TRUE(append(&writer, line));
    ASSERT_TRUE(writer.flush());
    written += line;
  }
  first.close();
  second.close();
  std::string rotated = contents(path + ".1");
  std::string current = contents(path);
  EXPECT_LE(rotated.size(), limit);
  EXPECT_LE(current.size(), limit);
  EXPECT_GT(rotated.size() + lineNumbered(40).size(), limit);  // rotated when the next line would not fit
  std::string kept = rotated + current;
  ASSERT_LE(kept.size(), written.size());
  EXPECT_EQ(kept, written.substr(written.size() - kept.size()));
  EXPECT_TRUE(journals().empty());
}

// More than the ring holds, faster than the flusher writes, and lines too
// long for the ring, which go straight to the file: all in order.
TEST_F(LogFileTest, LinesPastTheRingAndLinesLongerThanItLandInOrder) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why));
  std::string written;
  for (int i = 0; written.size() < 3 * JournaledLog::ringBytes; ++i) {
    std::string line = lineNumbered(i) + std::string(i % 500, 'x') + "\n";
    if (i % 1000 == 999) line = "long " + std::string(JournaledLog::ringBytes / 2 + 10, 'y') + "\n";
    ASSERT_TRUE(append(&log, line));
    written += line;
  }
  log.close();
  EXPECT_EQ(contents(path), written);
}

// A writer killed at any moment, perhaps while writing out or holding the
// lock: the next one to open the log replays its journal, so that every line
// whose append had returned is there, once, in order, and the next writer
// waits for nothing.
TEST_F(LogFileTest, AWriterKilledAtAnyMomentLosesNoLine) {
  auto* appended = static_cast<std::atomic<long>*>(
      mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(appended, MAP_FAILED);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    new (appended) std::atomic<long>(0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      JournaledLog log(collect);
      std::string why;
      if (!log.open(folder, "Quill.err", true, &why)) _exit(1);
      for (long i = 0;; ++i) {
        std::string line = "round " + std::to_string(round) + " line " + std::to_string(i) + "\n";
        if (!append(&log, line)) _exit(2);
        appended->store(i + 1);
      }
    }
    ASSERT_TRUE(waitFor([&] { return appended->load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 17 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    long returned = appended->load();

    alarm(20);  // a lock never given back fails the test instead of hanging it
    JournaledLog next(collect);
    std::string why, mark = "after " + std::to_string(round) + "\n";
    ASSERT_TRUE(next.open(folder, "Quill.err", true, &why));
    ASSERT_TRUE(append(&next, mark));
    next.close();
    alarm(0);

    std::string text = contents(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    std::string prefix = "round " + std::to_string(round) + " line ";
    long expected = 0;
    for (const std::string& line : linesOf(text)) {
      if (line.rfind(prefix, 0) != 0) continue;
      EXPECT_EQ(line, prefix + std::to_string(expected));
      ++expected;
    }
    EXPECT_GE(expected, returned);
    EXPECT_LE(expected, returned + 1);  // the line being appended, at most
    ASSERT_GE(text.size(), mark.size());
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
    EXPECT_TRUE(journals().empty());
  }
  munmap(appended, sizeof(std::atomic<long>));
}

// A write out that a dead writer had begun is replayed only for what did
// not land: the journal says where it was going.
TEST_F(LogFileTest, AReplaySkipsWhatADeadWriterHadWrittenOut) {
  const std::string lines = "alpha\nbeta\n";
  struct Case {
    const char* what;
    std::string inLog;  // what the log held when the writer died
    bool pending;       // the journal records a write out of `lines`
  } cases[] = {{"landed whole", lines, true}, {"landed in part", "alpha\nbe", true}, {"not begun", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    {
      std::string why;
      logos::File file;
      ASSERT_TRUE(logos::openLog(path, &file, &why));
      ASSERT_TRUE(logos::appendBytes(&file, c.inLog.data(), c.inLog.size(), nullptr, 0));
      logos::FileId id;
      ASSERT_TRUE(logos::identify(file, &id));
      logos::closeFile(&file);
      // A journal as its writer left it: not held by anyone.
      logos::Journal journal;
      std::string journalPath = path + ".424242.journal";
      const uint32_t capacity = 4096;
      ASSERT_TRUE(logos::createJournal(journalPath, logJournalHeaderSize + capacity, &journal));
      *reinterpret_cast<LogJournalHeader*>(journal.view) = {
          logJournalMagic, capacity, lines.size(), 0, c.pending ? lines.size() : 0, 0, id.device, id.index};
      std::memcpy(journal.view + logJournalHeaderSize, lines.data(), lines.size());
      logos::closeJournal(&journal);
    }
    JournaledLog log(collect);
    std::string why;
    ASSERT_TRUE(log.open(folder, "Quill.err", false, &why));
    log.close();
    EXPECT_EQ(contents(path), lines);
    EXPECT_TRUE(journals().empty());
  }
}

// Another process holding the lock and never giving it back (stopped, say)
// delays a writer a moment, never for good.
TEST_F(LogFileTest, ALockHeldForGoodDelaysAWriterOnlyAMoment) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why));
  int holder = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  alarm(20);
  std::string line = "written all the same\n";
  ASSERT_TRUE(append(&log, line));
  EXPECT_TRUE(log.flush());
  alarm(0);
  EXPECT_EQ(contents(path), line);
  ::close(holder);
  log.close();
}

// What other processes do to the log's files from outside: the writer lives
// on, and the lines after it are in a plain text file at the log's path,
// within the limit. Each case runs in a child, so that a fault kills only it.
TEST_F(LogFileTest, WhatIsDoneToTheFilesFromOutsideIsNoticed) {
  const uint64_t limit = 4000;
  struct Case {
    const char* what;
    std::function<void(const std::string& log, const std::string& journal)> act;
    bool keepsBefore;  // the lines written before stay in the files
  } cases[] = {
      {"the log emptied (: > Quill.err)", [](const std::string& log, const std::string&) { truncate(log.c_str(), 0); },
       false},
      {"the log copied and emptied (copytruncate)",
       [](const std::string& log, const std::string&) {
         (void)!std::system(("cp '" + log + "' '" + log + ".copy' && : > '" + log + "'").c_str());
       },
       false},
      {"the log renamed away",
       [](const std::string& log, const std::string&) { rename(log.c_str(), (log + ".old").c_str()); }, false},
      {"the log replaced by an editor",
       [](const std::string& log, const std::string&) {
         (void)!std::system(("printf 'edited\\n' > '" + log + ".tmp' && mv '" + log + ".tmp' '" + log + "'").c_str());
       },
       false},
      {"the log's folder removed",
       [](const std::string& log, const std::string&) {
         (void)!std::system(("rm -rf '" + log.substr(0, log.rfind('/')) + "'").c_str());
       },
       false},
      {"the journal emptied", [](const std::string&, const std::string& journal) { truncate(journal.c_str(), 0); },
       true},
      {"the journal removed", [](const std::string&, const std::string& journal) { unlink(journal.c_str()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string logFolder = folder + "/logs";
    std::string logPath = logFolder + "/Quill.err";
    EXPECT_EQ(std::system(("rm -rf '" + logFolder + "'").c_str()), 0);
    std::string before, after;
    for (int i = 0; i < 20; ++i) before += "before " + std::to_string(i) + "\n";
    for (int i = 0; i < 200; ++i) after += "after " + std::to_string(i) + "\n";
    int status = inChild([&] {
      JournaledLog log(collect);
      log.setLimit(limit);
      std::string why;
      if (!log.open(logFolder, "Quill.err", true, &why)) return 1;
      if (!append(&log, before) || !log.flush()) return 2;
      std::string journal = log.journalPath();
      c.act(logPath, journal);
      // The first line after faults into a journal cut short, and is lost
      // with it; the flusher notices a removed one when it next writes.
      if (!append(&log, "probe\n")) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const std::string& line : linesOf(after))
        if (!append(&log, line + "\n")) return 4;
      if (!log.flush()) return 5;
      // A sound journal again, whatever happened to the first.
      struct stat info;
      if (!log.isJournaled() || stat(log.journalPath().c_str(), &info) != 0 ||
          (size_t)info.st_size != logJournalHeaderSize + JournaledLog::ringBytes)
        return 6;
      bool cut = std::string(c.what) == "the journal emptied";  // says its lines are lost
      if (reported.size() != (cut ? 1u : 0u)) return 7;
      log.close();
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string kept = contents(logPath + ".1") + contents(logPath);
    EXPECT_EQ(kept.find('\0'), std::string::npos);
    EXPECT_LE(contents(logPath).size(), limit);
    // The file starts with text: a whole line of ours, or the editor's.
    std::vector<std::string> lines = linesOf(contents(logPath));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0] == "edited" || lines[0] == "probe" || lines[0].rfind("after ", 0) == 0 ||
                lines[0].rfind("before ", 0) == 0)
        << lines[0];
    // The lines after the act are all there, at the end and in order.
    ASSERT_GE(kept.size(), after.size());
    EXPECT_EQ(kept.substr(kept.size() - after.size()), after);
    if (c.keepsBefore) {
      EXPECT_NE(kept.find(before), std::string::npos);
    }
    EXPECT_TRUE(logos::namesIn(logFolder, "Quill.err.", ".journal").empty());
  }
}

// A forked child writes its lines straight to the file, with a lock of its
// own, and leaves its parent's journal and flusher alone when it exits.
TEST_F(LogFileTest, AForkedChildWritesStraightToTheFileAndLeavesItsParentsJournal) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why));
  std::string parent = "parent\n", child = "child\n", again = "parent again\n";
  ASSERT_TRUE(append(&log, parent));
  std::string journal = log.journalPath();
  int status = inChild([&] {
    if (log.isJournaled() || !append(&log, child)) return 1;
    // Straight to the file: there before the child has closed anything.
    if (contents(path).find(child) == std::string::npos) return 2;
    log.close();
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(access(journal.c_str(), F_OK), 0);
  ASSERT_TRUE(append(&log, again));
  EXPECT_TRUE(waitFor([&] { return contents(path).find(again) != std::string::npos; }));
  log.close();
  std::string text = contents(path);
  EXPECT_EQ(text.size(), parent.size() + child.size() + again.size());
  EXPECT_LT(text.find(parent), text.find(again));
  EXPECT_NE(text.find(child), std::string::npos);
  EXPECT_TRUE(journals().empty());
}

}  // namespace
