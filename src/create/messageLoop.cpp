/*
 * Keeps a single-threaded apartment answering calls while it waits, alternating bounded waits with
 * draining the queue.
 */
#include "create/messageLoop.h"

#include <chrono>
#include <thread>

void waitForMessages(DWORD milliseconds) {
#ifdef _WIN32
  MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
#endif
}

void dispatchMessages() {
#ifdef _WIN32
  MSG message;
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
#endif
}

void serveUntil(bool (*done)(), DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    // Rounded up, so 0.4 ms left counts as 1 and still waits.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    // Short slices recheck done() without messages: 120 ms waits 50, 50, 20.
    waitForMessages((DWORD)(left < 50 ? left : 50));
    dispatchMessages();
  }
}
