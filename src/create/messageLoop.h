// Where calls from other processes reach a single-threaded apartment: the
// thread's message queue, which the serving thread must pump. Needs no R.
#ifndef QUILL_MESSAGELOOP_H
#define QUILL_MESSAGELOOP_H

#include "platform/platform.h"

// Waits up to `milliseconds` for a message to arrive (elsewhere than on
// Windows, where no other process calls in, only waits).
void waitForMessages(DWORD milliseconds);
// Dispatches every message queued, each call it carries answered on this
// thread; nothing elsewhere than on Windows.
void dispatchMessages();
// Pumps messages until done() says so or `milliseconds` have passed.
void serveUntil(bool (*done)(), DWORD milliseconds);

#endif
