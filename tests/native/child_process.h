// Other processes for the tests of what several processes do to one file:
// this test program started again on one test of its own, which does the
// child's part when it finds its argument in the environment (and skips
// otherwise), and a guard that fails a test that hangs.
#ifndef QUILL_TESTS_NATIVE_CHILD_PROCESS_H
#define QUILL_TESTS_NATIVE_CHILD_PROCESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The argument a child test was started with, or null when the test runs
// as a test of its own.
inline const char* childArgument() { return std::getenv("QUILL_TEST_CHILD"); }

// Ends the calling process at once, as a kill does: nothing is closed or
// flushed.
[[noreturn]] inline void dieNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
#else
  raise(SIGKILL);
#endif
  std::abort();
}

class ChildProcess {
 public:
  // Starts this program on the test `test` ("Suite.Name") with `argument`.
  ChildProcess(const std::string& test, const std::string& argument) {
    std::string filter = "--gtest_filter=" + test;
#ifdef _WIN32
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string command = std::string("\"") + program + "\" " + filter;
    SetEnvironmentVariableA("QUILL_TEST_CHILD", argument.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    started = CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableA("QUILL_TEST_CHILD", nullptr);
    if (started) {
      CloseHandle(info.hThread);
      process = info.hProcess;
    }
#else
    pid = fork();
    if (pid == 0) {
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
    if (!waited) kill();
  }

  bool running() const { return started && !waited; }

  void kill() {
    if (!running()) return;
#ifdef _WIN32
    TerminateProcess(process, 9);
#else
    ::kill(pid, SIGKILL);
#endif
    wait();
  }

  // Waits for the child to end; true when it was killed (or killed itself).
  bool wait() {
    if (!running()) return killed;
    waited = true;
#ifdef _WIN32
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    killed = code == 9;
#else
    int status = 0;
    waitpid(pid, &status, 0);
    killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#endif
    return killed;
  }

 private:
  bool started = false;
  bool waited = false;
  bool killed = false;
#ifdef _WIN32
  HANDLE process = nullptr;
#else
  pid_t pid = -1;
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
