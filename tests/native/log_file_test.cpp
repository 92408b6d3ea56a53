// The log's file, journal and writer. The other writers of the tests that
// take several processes are this program started again on a child test
// (child_process.h), so that the same tests run on Linux and on Windows.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <psapi.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "log/journaledLog.h"
#include "log/logJournal.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> reported;
void collect(const std::string& message) { reported.push_back(message); }
std::string lastReport() { return reported.empty() ? "" : reported.back(); }

bool append(JournaledLog* log, const std::string& line) { return log->append({{line.data(), line.size()}}); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string numberedLines(const std::string& prefix, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += prefix + " " + std::to_string(i) + "\n";
  return lines;
}

#ifdef _WIN32
std::vector<unsigned char> userSid() {
  std::vector<unsigned char> sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    auto* begin = static_cast<unsigned char*>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    sid.assign(begin, begin + GetLengthSid(begin));
  }
  CloseHandle(token);
  return sid;
}

std::vector<unsigned char> wellKnownSid(WELL_KNOWN_SID_TYPE kind) {
  std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = (DWORD)sid.size();
  if (!CreateWellKnownSid(kind, nullptr, sid.data(), &size)) sid.clear();
  return sid;
}

// The Windows form of 0600 and 0700: an access list that lets in the user
// and none but the system and the administrators, who may open anything.
// (Wine keeps no access list of its own for a file: it shows one made from
// the file's Unix mode, with the system in it.)
bool closedToOthers(const std::string& path, bool) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  std::vector<unsigned char> user = userSid();
  bool userIn = false, othersOut = list != nullptr;
  for (DWORD i = 0; othersOut && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry) || static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    bool isUser = !user.empty() && EqualSid(sid, user.data());
    userIn = userIn || isUser;
    othersOut = isUser || IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  }
  LocalFree(descriptor);
  return userIn && othersOut;
}

// Lets everyone write to `path`, as well as the user.
bool openToEveryone(const std::string& path) {
  std::vector<unsigned char> user = userSid(), everyone = wellKnownSid(WinWorldSid);
  if (user.empty() || everyone.empty()) return false;
  std::vector<unsigned char> list(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE));
  PACL acl = reinterpret_cast<PACL>(list.data());
  return InitializeAcl(acl, (DWORD)list.size(), ACL_REVISION) &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.data()) &&
         AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_WRITE, everyone.data()) &&
         SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                               nullptr) == ERROR_SUCCESS;
}

// Makes another account (the local service's) the owner of `path`, which
// takes a privilege a user lacks. Wine answers success and leaves the owner
// as it was, so the owner is read back.
bool giveAway(const std::string& path) {
  std::vector<unsigned char> other = wellKnownSid(WinLocalServiceSid);
  if (other.empty() || SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION, other.data(), nullptr, nullptr,
                                             nullptr) != ERROR_SUCCESS)
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool givenAway = EqualSid(owner, other.data()) != 0;
  LocalFree(descriptor);
  return givenAway;
}

// A symbolic link, where the user may make one (in developer mode). Wine 8
// answers success and makes nothing, so the link is looked for.
bool makeLink(const std::string& at, const std::string& target) {
  if (!CreateSymbolicLinkA(at.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
  DWORD attributes = GetFileAttributesA(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#else
bool closedToOthers(const std::string& path, bool folder) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == (folder ? 0700u : 0600u);
}

bool openToEveryone(const std::string& path) { return chmod(path.c_str(), 0666) == 0; }

// Another user's file can be made only by root.
bool giveAway(const std::string& path) { return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0; }

bool makeLink(const std::string& at, const std::string& target) { return symlink(target.c_str(), at.c_str()) == 0; }

// Runs `body` in a forked child and gives its exit status.
int inForkedChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}
#endif

class LogFileTest : public TemporaryFolderTest {
 protected:
  std::string path;

  void SetUp() override {
    TemporaryFolderTest::SetUp();
    path = folder + "/Quill.err";
    reported.clear();
  }

  static std::string lineNumbered(int i) { return "line " + std::to_string(i) + "\n"; }

  // Waits up to `seconds` for `done`; true when it came.
  static bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<std::string> journals() const { return logos::namesIn(folder, "Quill.err.", ".journal"); }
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
  EXPECT_TRUE(closedToOthers(file, false)) << file;
  EXPECT_TRUE(closedToOthers(log.journalPath(), false)) << log.journalPath();
  EXPECT_TRUE(closedToOthers(folder + "/state", true));
  EXPECT_TRUE(closedToOthers(nested, true)) << nested;
  log.close();
  EXPECT_EQ(contents(file), first + second);
  EXPECT_EQ(logos::namesIn(nested, "Quill.err.", ".journal").size(), 0u);
  EXPECT_TRUE(reported.empty());
}

// What may stand at the log's name and must not be written: each is left
// as it was, and the reason is given.
TEST_F(LogFileTest, TheLogIsNeverOpenedThroughALinkNorWhenItIsNotTheUsersOwn) {
  std::string victim = folder + "/victim";
  auto theirs = [](const std::string& at) { return contents(at) == "theirs\n"; };
  auto victimIntact = [&](const std::string& at) { return contents(victim) == "victim\n" && fs::is_symlink(at); };
  struct Plant {
    const char* what;
    const char* reason;
    std::function<bool(const std::string& at)> plant;  // false when this system cannot make it
    std::function<bool(const std::string& at)> intact;
  } plants[] = {
      {"a file others may write", "other users may write to it",
       [](const std::string& at) {
         writeText(at, "theirs\n");
         return openToEveryone(at);
       },
       theirs},
      {"another user's file", "it belongs to another user",
       [](const std::string& at) {
         writeText(at, "theirs\n");
         return giveAway(at);
       },
       theirs},
      {"a link to a file", "it is a symbolic link",
       [&](const std::string& at) {
         writeText(victim, "victim\n");
         return makeLink(at, victim);
       },
       victimIntact},
      {"a link to nothing", "it is a symbolic link", [&](const std::string& at) { return makeLink(at, victim); },
       [&](const std::string& at) { return !fs::exists(victim) && fs::is_symlink(at); }},
      {"a folder", "it is not a regular file", [](const std::string& at) { return fs::create_directory(at); },
       [](const std::string& at) { return fs::is_directory(at) && fs::is_empty(at); }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::remove(victim, ignored);
    if (!plant.plant(path)) {
      std::printf("not tried here, where the system cannot make it: %s\n", plant.what);
      continue;
    }
    JournaledLog log(collect);
    std::string why;
    EXPECT_FALSE(log.open(folder, "Quill.err", true, &why));
    EXPECT_EQ(why, plant.reason);
    EXPECT_TRUE(plant.intact(path));
    EXPECT_TRUE(journals().empty());
  }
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

// A rotated file that a reader (a viewer, a writer yet to follow) holds open
// leaves the name free for the next rotation, which renames the log there
// rather than empty it.
TEST_F(LogFileTest, ARotatedFileHeldOpenDoesNotStopTheNextRotation) {
  JournaledLog log(collect);
  const uint64_t limit = 100;
  log.setLimit(limit);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", false, &why));
  std::string written;
  auto fill = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      ASSERT_TRUE(append(&log, lineNumbered(i))) << lastReport();
      written += lineNumbered(i);
    }
  };
  fill(0, 20);
  logos::File reader;
  ASSERT_TRUE(logos::openToRead(path + ".1", &reader));
  std::string held = contents(path + ".1");
  fill(20, 40);
  std::string rotated = contents(path + ".1"), current = contents(path);
  EXPECT_NE(rotated, held);
  EXPECT_GT(rotated.size() + lineNumbered(40).size(), limit);  // full when it was renamed
  std::string kept = rotated + current;
  EXPECT_EQ(kept, written.substr(written.size() - kept.size()));
  // What the reader holds is still what it was.
  uint64_t size = 0;
  ASSERT_TRUE(logos::sizeOf(reader, &size));
  std::string read((size_t)size, '\0');
  ASSERT_TRUE(size > 0 && logos::readAt(reader, 0, &read[0], read.size()));
  EXPECT_EQ(read, held);
  logos::closeFile(&reader);
  log.close();
}

// Another writer rotating the log again and again while this one waits for
// its lock: this one follows, and its line lands in the log, whichever file
// holds it by then.
TEST_F(LogFileTest, AWriterWaitingForTheLockFollowsRotationsOneAfterAnother) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", false, &why));
  // The other writer holds the lock of the file at the path and, every
  // 25 ms, renames that file away and takes the lock of a new one.
  logos::File held;
  ASSERT_TRUE(logos::openLog(path, &held, &why));
  ASSERT_TRUE(logos::lockLog(&held, 0));
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      logos::File next;
      std::string ignored;
      if (!logos::renameNoReplace(path, path + ".r" + std::to_string(i)) || !logos::openLog(path, &next, &ignored) ||
          !logos::lockLog(&next, 0))
        break;
      logos::unlockLog(&held);
      logos::closeFile(&held);
      held = next;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    logos::unlockLog(&held);
    logos::closeFile(&held);
  });
  std::string line = "written after five rotations\n";
  EXPECT_TRUE(append(&log, line)) << lastReport();
  other.join();
  log.close();
  int found = 0;
  for (const auto& entry : fs::directory_iterator(folder)) found += contents(entry.path().string()) == line;
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(fs::exists(path + ".r4"));
  EXPECT_TRUE(reported.empty());
}

// The lines of the writers of the test below: "<name> <number> ...".
std::string writerLine(const std::string& name, int i) {
  return name + " " + std::to_string(i) + " " + std::string((size_t)(i % 40), '.') + "\n";
}

// Which writer wrote `line` (0 or 1) and its number; false when it is not
// such a line whole.
bool parseWriterLine(const std::string& line, int* writer, int* number) {
  if (line.size() < 4 || (line[0] != 'a' && line[0] != 'b') || line[1] != ' ') return false;
  *writer = line[0] - 'a';
  long n = std::strtol(line.c_str() + 2, nullptr, 10);
  if (n < 0 || n > 1000000) return false;
  *number = (int)n;
  return line + "\n" == writerLine(line.substr(0, 1), *number);
}

// Writes the lines "<name> 0" to "<name> <count - 1>" to a log of a limit.
CHILD_TEST(LogFileChild, WritesNumberedLines) {
  std::vector<std::string> arguments = childArguments();  // folder, name, count, limit
  ASSERT_EQ(arguments.size(), 4u);
  JournaledLog log(collect);
  log.setLimit(std::stoull(arguments[3]));
  std::string why;
  ASSERT_TRUE(log.open(arguments[0], "Quill.err", true, &why)) << why;
  int count = std::stoi(arguments[2]);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(append(&log, writerLine(arguments[1], i))) << lastReport();
    if (i % 50 == 49) {
      ASSERT_TRUE(log.flush()) << lastReport();
    }
  }
  log.close();
  EXPECT_TRUE(reported.empty());
}

// Two processes writing one log at once, each rotating it under the other:
// a reader finds plain text at every moment, and what both files keep at
// the end is whole lines, the end of each writer's lines, within the limit.
TEST_F(LogFileTest, TwoProcessesRotatingOneLogKeepItPlainTextAndWithinTheLimit) {
  HangGuard guard(240);
  const int count = 1500;
  const uint64_t limit = 4000;
  const size_t longest = writerLine("a", 39).size();
  ChildProcess a("LogFileChild.WritesNumberedLines", folder + "|a|" + std::to_string(count) + "|" +
                                                         std::to_string(limit));
  ChildProcess b("LogFileChild.WritesNumberedLines", folder + "|b|" + std::to_string(count) + "|" +
                                                         std::to_string(limit));
  ASSERT_TRUE(a.running() && b.running());
  std::atomic<bool> ended{false};
  int statusA = -1, statusB = -1;
  std::thread waiter([&] {
    statusA = a.wait();
    statusB = b.wait();
    ended = true;
  });
  int looks = 0;
  for (; !ended; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    logos::File reading;
    uint64_t size = 0;
    if (!logos::openToRead(path, &reading)) continue;
    std::string text;
    if (logos::sizeOf(reading, &size) && size > 0) {
      text.resize((size_t)size);
      if (!logos::readAt(reading, 0, &text[0], text.size())) text.clear();
    }
    logos::closeFile(&reading);
    if (text.empty()) continue;
    ++looks;
    ASSERT_EQ(text.find('\0'), std::string::npos) << "look " << looks;
    // Whole lines of the writers; a write under way may end it mid-line.
    std::vector<std::string> lines = linesOf(text.substr(0, text.rfind('\n') + 1));
    for (const std::string& line : lines) {
      int writer = 0, number = 0;
      ASSERT_TRUE(parseWriterLine(line, &writer, &number)) << "look " << looks << ": " << line;
    }
  }
  waiter.join();
  ASSERT_EQ(statusA, 0) << a.output();
  ASSERT_EQ(statusB, 0) << b.output();
  EXPECT_GT(looks, 0);

  std::string rotated = contents(path + ".1"), current = contents(path);
  EXPECT_LE(rotated.size(), limit);
  EXPECT_LE(current.size(), limit);
  // Rotated when full, not emptied.
  EXPECT_GT(rotated.size() + longest, limit);
  std::vector<int> kept[2];
  for (const std::string& line : linesOf(rotated + current)) {
    int writer = 0, number = 0;
    ASSERT_TRUE(parseWriterLine(line, &writer, &number)) << line;
    kept[writer].push_back(number);
  }
  // The end of the order the lines were written in holds the end of each
  // writer's lines, every one.
  for (int writer = 0; writer < 2; ++writer) {
    SCOPED_TRACE(writer == 0 ? "a" : "b");
    for (size_t i = 0; i < kept[writer].size(); ++i)
      EXPECT_EQ(kept[writer][i], count - (int)kept[writer].size() + (int)i);
  }
  EXPECT_FALSE(kept[0].empty() && kept[1].empty());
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

std::string killedWritersLine(const std::string& round, int64_t i) {
  return "round " + round + " line " + std::to_string(i) + "\n";
}

// Writes lines until it is killed, counting in a shared count those whose
// append has returned.
CHILD_TEST(LogFileChild, WritesUntilKilled) {
  std::vector<std::string> arguments = childArguments();  // folder, round, count's file
  ASSERT_EQ(arguments.size(), 3u);
  SharedCount appended(arguments[2]);
  ASSERT_TRUE(appended.isOpen());
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(arguments[0], "Quill.err", true, &why)) << why;
  for (int64_t i = 0;; ++i) {
    ASSERT_TRUE(append(&log, killedWritersLine(arguments[1], i)));
    appended.set(i + 1);
  }
}

// A writer killed at any moment, perhaps while writing out or holding the
// lock: the next one to open the log replays its journal, so that every line
// whose append had returned is there, once, in order, and the next writer
// waits for nothing.
TEST_F(LogFileTest, AWriterKilledAtAnyMomentLosesNoLine) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string countFile = folder + "/appended." + std::to_string(round);
    SharedCount appended(countFile);
    ASSERT_TRUE(appended.isOpen());
    ChildProcess child("LogFileChild.WritesUntilKilled", folder + "|" + std::to_string(round) + "|" + countFile);
    ASSERT_TRUE(child.running());
    ASSERT_TRUE(waitFor([&] { return appended.get() > 0; }, 30)) << child.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 17 * round));
    child.kill();
    ASSERT_EQ(child.wait(), killedStatus);
    int64_t returned = appended.get();

    HangGuard guard(20);
    JournaledLog next(collect);
    std::string why, mark = "after " + std::to_string(round) + "\n";
    ASSERT_TRUE(next.open(folder, "Quill.err", true, &why));
    ASSERT_TRUE(append(&next, mark));
    next.close();

    std::string text = contents(path);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    std::string prefix = "round " + std::to_string(round) + " line ";
    int64_t expected = 0;
    for (const std::string& line : linesOf(text)) {
      if (line.rfind(prefix, 0) != 0) continue;
      EXPECT_EQ(line + "\n", killedWritersLine(std::to_string(round), expected));
      ++expected;
    }
    EXPECT_GE(expected, returned);
    EXPECT_LE(expected, returned + 1);  // the line being appended, at most
    ASSERT_GE(text.size(), mark.size());
    EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
    EXPECT_TRUE(journals().empty());
  }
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
    std::remove(path.c_str());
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

// The most memory the process has held at once, in bytes.
uint64_t peakMemory() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters;
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
#endif
}

// A journal whose header claims a ring far larger than its file is removed
// unreplayed and reported once, and the replay reads nothing of what it
// claims: the process's peak memory grows by far less than the claim.
TEST_F(LogFileTest, AJournalThatClaimsMoreThanItsFileHoldsIsSkippedAtNoCost) {
  const uint32_t claimed = 1u << 30;
  std::string journalPath = folder + logos::pathSeparator() + "Quill.err.424242.journal";
  {
    logos::Journal journal;
    ASSERT_TRUE(logos::createJournal(journalPath, logJournalHeaderSize, &journal));
    *reinterpret_cast<LogJournalHeader*>(journal.view) = {logJournalMagic, claimed, claimed, 0, 0, 0, 0, 0};
    logos::closeJournal(&journal);
  }
  uint64_t before = peakMemory();
  ASSERT_GT(before, 0u);
  std::string why;
  {
    JournaledLog log(collect);
    ASSERT_TRUE(log.open(folder, "Quill.err", false, &why)) << why;
  }
  EXPECT_LT(peakMemory() - before, claimed / 8);
  EXPECT_TRUE(journals().empty());
  EXPECT_EQ(contents(path), "");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], "The journal " + journalPath +
                             " of the diagnostic log is not sound: it was removed unreplayed\n");
  JournaledLog again(collect);
  ASSERT_TRUE(again.open(folder, "Quill.err", false, &why)) << why;
  EXPECT_EQ(reported.size(), 1u);
}

// Takes the log's lock, says so in the shared count, and keeps it until it
// is killed.
CHILD_TEST(LogFileChild, HoldsTheLockUntilKilled) {
  std::vector<std::string> arguments = childArguments();  // the log, count's file
  ASSERT_EQ(arguments.size(), 2u);
  logos::File file;
  std::string why;
  ASSERT_TRUE(logos::openLog(arguments[0], &file, &why)) << why;
  ASSERT_TRUE(logos::lockLog(&file, 10000));
  SharedCount held(arguments[1]);
  ASSERT_TRUE(held.isOpen());
  held.set(1);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Another process holding the lock and never giving it back (stopped, say)
// delays a writer a moment, never for good; when it dies, the system gives
// the lock back.
TEST_F(LogFileTest, ALockHeldForGoodDelaysAWriterOnlyAMoment) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why));
  std::string heldFile = folder + "/held";
  SharedCount held(heldFile);
  ASSERT_TRUE(held.isOpen());
  ChildProcess holder("LogFileChild.HoldsTheLockUntilKilled", path + "|" + heldFile);
  ASSERT_TRUE(waitFor([&] { return held.get() == 1; }, 30)) << holder.output();
  logos::File probe;
  ASSERT_TRUE(logos::openLog(path, &probe, &why));
  EXPECT_FALSE(logos::lockLog(&probe, 0));  // held indeed, from another process
  {
    HangGuard guard(20);
    std::string line = "written all the same\n";
    ASSERT_TRUE(append(&log, line));
    EXPECT_TRUE(log.flush());
    EXPECT_EQ(contents(path), line);
  }
  holder.kill();
  EXPECT_TRUE(logos::lockLog(&probe, 10000));
  logos::unlockLog(&probe);
  logos::closeFile(&probe);
  log.close();
}

// The journal removed from outside again and again while a thread keeps
// appending: each renewal writes out what the old ring still held, so every
// line reaches the log, in order.
TEST_F(LogFileTest, EveryLineIsKeptThroughRemovalsOfTheJournalMidWrite) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why)) << why;
  const int wantedRemovals = 40, batches = 4000, batchLines = 50;
  std::atomic<int> removals{0};
  std::atomic<bool> done{false};
  int lines = 0;
  std::thread writer([&] {
    for (int batch = 0; batch < batches && removals.load() < wantedRemovals; ++batch) {
      for (int i = 0; i < batchLines; ++i) append(&log, lineNumbered(lines++));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done.store(true);
  });
  // Windows refuses to remove a journal its writer holds: there the lines
  // are kept all the same.
  while (!done.load()) {
    for (const std::string& name : journals()) {
      std::error_code failed;
      if (fs::remove(folder + "/" + name, failed)) ++removals;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer.join();
  EXPECT_TRUE(log.flush());
  log.close();
#ifndef _WIN32
  EXPECT_GE(removals.load(), 10);
#endif
  // The first line that differs: a diff of the whole text would take long.
  std::vector<std::string> found = linesOf(contents(path));
  int same = 0;
  while (same < lines && same < (int)found.size() && found[same] + "\n" == lineNumbered(same)) ++same;
  EXPECT_EQ(same, lines) << "then " << (same < (int)found.size() ? found[same] : "nothing");
  EXPECT_EQ(found.size(), (size_t)lines);
  EXPECT_TRUE(reported.empty()) << lastReport();
}

// What other processes may do to the log's files from outside, by name.
enum OnWindows { allowed, refused, either };
struct OutsideAct {
  const char* what;
  std::function<bool(const std::string& log, const std::string& journal)> act;  // true when it was done
  bool keepsBefore;   // the lines written before stay in the files
  bool losesJournal;  // the writer says the lines its journal held are lost
  bool deletesOpenLog;  // deletes the log while its writer holds it open
  // A journal is shared for reading alone while its writer lives, so that
  // on Windows nobody else can write, cut or delete it.
  OnWindows onWindows;
};

const std::vector<OutsideAct>& outsideActs() {
  static const std::vector<OutsideAct> acts = {
      {"the log emptied (: > Quill.err)",
       [](const std::string& log, const std::string&) {
         std::error_code failed;
         fs::resize_file(log, 0, failed);
         return !failed;
       },
       false, false, false, allowed},
      {"the log copied and emptied (copytruncate)",
       [](const std::string& log, const std::string&) {
         std::error_code failed;
         fs::copy_file(log, log + ".copy", failed);
         if (!failed) fs::resize_file(log, 0, failed);
         return !failed;
       },
       false, false, false, allowed},
      {"the log renamed away",
       [](const std::string& log, const std::string&) {
         std::error_code failed;
         fs::rename(log, log + ".old", failed);
         return !failed;
       },
       false, false, false, allowed},
      // Windows refuses to replace a file that is open, unless the rename
      // asks for POSIX semantics (FILE_RENAME_INFORMATION's documentation).
      {"the log replaced by an editor",
       [](const std::string& log, const std::string&) {
         writeText(log + ".tmp", "edited\n");
         std::error_code failed;
         fs::rename(log + ".tmp", log, failed);
         return !failed;
       },
       false, false, false, either},
      // On Windows the journal, and so its folder, stay.
      {"the log's folder removed",
       [](const std::string& log, const std::string&) {
         std::error_code failed;
         fs::remove_all(fs::path(log).parent_path(), failed);
         return !failed;
       },
       false, false, true, either},
      {"the journal emptied",
       [](const std::string&, const std::string& journal) {
         std::error_code failed;
         fs::resize_file(journal, 0, failed);
         return !failed;
       },
       true, true, false, refused},
      {"the journal removed",
       [](const std::string&, const std::string& journal) {
         std::error_code failed;
         return fs::remove(journal, failed) && !failed;
       },
       true, false, false, refused},
  };
  return acts;
}

const uint64_t outsideActsLimit = 4000;

// Opens a log, writes, suffers one act from outside and writes on.
CHILD_TEST(LogFileChild, LivesThroughAnActFromOutside) {
  std::vector<std::string> arguments = childArguments();  // folder, act
  ASSERT_EQ(arguments.size(), 2u);
  const OutsideAct& act = outsideActs().at(std::stoul(arguments[1]));
  JournaledLog log(collect);
  log.setLimit(outsideActsLimit);
  std::string why;
  ASSERT_TRUE(log.open(arguments[0], "Quill.err", true, &why)) << why;
  ASSERT_TRUE(append(&log, numberedLines("before", 20)));
  ASSERT_TRUE(log.flush());
  bool wasDone = act.act(log.path(), log.journalPath());
#ifdef _WIN32
  if (act.onWindows != either) {
    EXPECT_EQ(wasDone, act.onWindows == allowed);
  }
#else
  EXPECT_TRUE(wasDone);
#endif
  // The first line after faults into a journal cut short, and is lost with
  // it; the flusher notices a removed one when it next writes.
  ASSERT_TRUE(append(&log, "probe\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const std::string& line : linesOf(numberedLines("after", 200))) ASSERT_TRUE(append(&log, line + "\n"));
  ASSERT_TRUE(log.flush());
  // A sound journal again, whatever happened to the first.
  EXPECT_TRUE(log.isJournaled());
  std::error_code failed;
  EXPECT_EQ(fs::file_size(log.journalPath(), failed), logJournalHeaderSize + JournaledLog::ringBytes);
  EXPECT_EQ(reported.size(), act.losesJournal && wasDone ? 1u : 0u);
  log.close();
}

// What other processes do to the log's files from outside: the writer lives
// on, and the lines after it are in a plain text file at the log's path,
// within the limit. Each case runs in a child, so that a fault kills only it.
TEST_F(LogFileTest, WhatIsDoneToTheFilesFromOutsideIsNoticed) {
  const std::string before = numberedLines("before", 20), after = numberedLines("after", 200);
  for (size_t i = 0; i < outsideActs().size(); ++i) {
    const OutsideAct& act = outsideActs()[i];
    SCOPED_TRACE(act.what);
    std::string logFolder = folder + "/logs";
    std::string logPath = logFolder + "/Quill.err";
    std::error_code failed;
    fs::remove_all(logFolder, failed);
    ChildProcess child("LogFileChild.LivesThroughAnActFromOutside", logFolder + "|" + std::to_string(i));
    ASSERT_EQ(child.wait(), 0) << child.output();
    if (act.deletesOpenLog && runningUnderWine()) {
      // A file deleted while open is gone once its last handle closes, and
      // "subsequent calls to CreateFile to open the file fail with
      // ERROR_ACCESS_DENIED" (DeleteFile), which sends the writer to a new
      // file at the path. Wine opens it all the same, and says nothing of
      // it (FILE_STANDARD_INFO.DeletePending stays 0): the writer writes on
      // into the doomed file, which goes when it closes the log.
      EXPECT_FALSE(fs::exists(logPath)) << "Wine's answer changed";
      continue;
    }
    std::string kept = contents(logPath + ".1") + contents(logPath);
    EXPECT_EQ(kept.find('\0'), std::string::npos);
    EXPECT_LE(contents(logPath).size(), outsideActsLimit);
    // The file starts with text: a whole line of ours, or the editor's.
    std::vector<std::string> lines = linesOf(contents(logPath));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0] == "edited" || lines[0] == "probe" || lines[0].rfind("after ", 0) == 0 ||
                lines[0].rfind("before ", 0) == 0)
        << lines[0];
    // The lines after the act are all there, at the end and in order.
    ASSERT_GE(kept.size(), after.size());
    EXPECT_EQ(kept.substr(kept.size() - after.size()), after);
    if (act.keepsBefore) {
      EXPECT_NE(kept.find(before), std::string::npos);
    }
    EXPECT_TRUE(logos::namesIn(logFolder, "Quill.err.", ".journal").empty());
  }
}

#ifndef _WIN32  // Windows has no fork()
// A forked child writes its lines straight to the file, with a lock of its
// own, and leaves its parent's journal and flusher alone when it exits.
TEST_F(LogFileTest, AForkedChildWritesStraightToTheFileAndLeavesItsParentsJournal) {
  JournaledLog log(collect);
  std::string why;
  ASSERT_TRUE(log.open(folder, "Quill.err", true, &why));
  std::string parent = "parent\n", child = "child\n", again = "parent again\n";
  ASSERT_TRUE(append(&log, parent));
  std::string journal = log.journalPath();
  int status = inForkedChild([&] {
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
#endif

}  // namespace
