// Other processes for the tests of what several processes do to one file:
// this test program started again on one test of its own, a CHILD_TEST
// that exists only in a program started with a child's argument in the
// environment (so no run lists it as a test of its own); a count both processes see, which outlives a killed child;
// and a guard that fails a test that hangs.
#ifndef QUILL_TESTS_NATIVE_CHILD_PROCESS_H
#define QUILL_TESTS_NATIVE_CHILD_PROCESS_H

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The argument a child test was started with, or null when the test runs
// as a test of its own.
inline const char* childArgument() { return std::getenv("QUILL_TEST_CHILD"); }

// A child's part, registered as the test Suite.Name only in a child.
class ChildTest : public testing::Test {
 public:
  explicit ChildTest(void (*body)()) : body(body) {}
  void TestBody() override { body(); }

 private:
  void (*body)();
};

inline bool registerChildTest(const char* suite, const char* name, const char* file, int line, void (*body)()) {
  if (childArgument() == nullptr) return false;
  testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
                        [body]() -> testing::Test* { return new ChildTest(body); });
  return true;
}

#define CHILD_TEST(suite, name)                                                                              \
  void suite##_##name##_child();                                                                             \
  const bool suite##_##name##_registered = registerChildTest(#suite, #name, __FILE__, __LINE__, suite##_##name##_child); \
  void suite##_##name##_child()

// The child's argument cut at each '|', which no path holds.
inline std::vector<std::string> childArguments() {
  std::vector<std::string> parts;
  std::string argument = childArgument() == nullptr ? "" : childArgument();
  for (size_t start = 0;;) {
    size_t bar = argument.find('|', start);
    parts.push_back(argument.substr(start, bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

// The status of a child killed by ChildProcess::kill() or dieNow(), as a
// shell reports a SIGKILL.
const int killedStatus = 128 + 9;

// Ends the calling process at once, as a kill does: nothing is closed or
// flushed.
[[noreturn]] inline void dieNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), killedStatus);
#else
  raise(SIGKILL);
#endif
  std::abort();
}

class ChildProcess {
 public:
  // Starts this program on the test `test` ("Suite.Name") with `argument`;
  // what it prints goes to a file of its own (see output()).
  ChildProcess(const std::string& test, const std::string& argument) {
    static std::atomic<int> children{0};
    std::string filter = "--gtest_filter=" + test;
#ifdef _WIN32
    outputPath = std::string(std::getenv("TEMP") != nullptr ? std::getenv("TEMP") : ".") + "\\quill-child-" +
                 std::to_string(GetCurrentProcessId()) + "-" + std::to_string(children++) + ".out";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE printed = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = std::string("\"") + program + "\" " + filter + " --gtest_brief=1";
    SetEnvironmentVariableA("QUILL_TEST_CHILD", argument.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = startup.hStdError = printed;
    PROCESS_INFORMATION info = {};
    started = printed != INVALID_HANDLE_VALUE &&
              CreateProcessA(program, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableA("QUILL_TEST_CHILD", nullptr);
    if (printed != INVALID_HANDLE_VALUE) CloseHandle(printed);
    if (started) {
      CloseHandle(info.hThread);
      process = info.hProcess;
    }
#else
    outputPath = (std::getenv("TMPDIR") != nullptr ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                 "/quill-child-" + std::to_string(getpid()) + "-" + std::to_string(children++) + ".out";
    pid = fork();
    if (pid == 0) {
      int printed = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (printed < 0 || dup2(printed, 1) < 0 || dup2(printed, 2) < 0) _exit(126);
      setenv("QUILL_TEST_CHILD", argument.c_str(), 1);
      execl("/proc/self/exe", "child", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
      _exit(127);
    }
    started = pid > 0;
#endif
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    kill();
    std::remove(outputPath.c_str());
  }

  // What the child printed (its failures), for a failing test to show.
  std::string output() const {
    std::string text;
    if (std::FILE* printed = std::fopen(outputPath.c_str(), "rb")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, printed)) > 0;) text.append(buffer, n);
      std::fclose(printed);
    }
    return "the child printed:\n" + text;
  }

  bool running() const { return started && !waited; }

  // Kills the child with the system's own means (TerminateProcess, SIGKILL)
  // and waits for it.
  void kill() {
    if (!running()) return;
#ifdef _WIN32
    TerminateProcess(process, killedStatus);
#else
    ::kill(pid, SIGKILL);
#endif
    wait();
  }

  // Waits for the child to end: its exit status (a child test's is 0 when
  // it passed), or killedStatus when it was killed; -1 when it never started.
  int wait() {
    if (!running()) return status;
    waited = true;
#ifdef _WIN32
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    status = (int)code;
#else
    int how = 0;
    while (waitpid(pid, &how, 0) < 0 && errno == EINTR) {
    }
    status = WIFSIGNALED(how) ? 128 + WTERMSIG(how) : WEXITSTATUS(how);
#endif
    return status;
  }

 private:
  std::string outputPath;
  bool started = false;
  bool waited = false;
  int status = -1;
#ifdef _WIN32
  HANDLE process = nullptr;
#else
  pid_t pid = -1;
#endif
};

// A count kept in a file that every process naming it maps: what a child
// has done, still there when the child is killed. Zero when the file is new.
class SharedCount {
 public:
  explicit SharedCount(const std::string& path) {
#ifdef _WIN32
    file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, sizeof(std::atomic<int64_t>), nullptr);
    void* view = mapping == nullptr ? nullptr : MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(std::atomic<int64_t>));
#else
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(std::atomic<int64_t>)) != 0) return;
    void* view = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) view = nullptr;
#endif
    count = static_cast<std::atomic<int64_t>*>(view);
  }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;
  ~SharedCount() {
#ifdef _WIN32
    if (count != nullptr) UnmapViewOfFile(count);
    if (mapping != nullptr) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
#else
    if (count != nullptr) munmap(count, sizeof(std::atomic<int64_t>));
    if (fd >= 0) ::close(fd);
#endif
  }

  bool isOpen() const { return count != nullptr; }
  int64_t get() const { return count->load(); }
  void set(int64_t value) { count->store(value); }

 private:
  std::atomic<int64_t>* count = nullptr;
#ifdef _WIN32
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
#else
  int fd = -1;
#endif
};

// Fails the program when the scope has not ended within `seconds`: a lock
// never given back fails the test instead of hanging it.
class HangGuard {
 public:
  explicit HangGuard(int seconds)
      : watcher([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex);
          if (!ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; })) {
            std::fprintf(stderr, "hung for %d seconds\n", seconds);
            std::abort();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_one();
    watcher.join();
  }

 private:
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watcher;
};

#endif
