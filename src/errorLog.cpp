/*
 * Appends trace lines to one log stream that the whole process shares.
 */
#include "errorLog.h"

#include <cstdarg>

#include "platform.h"

FILE* getErrorFILE() {
  static FILE* logStream = nullptr;
  // After a failed open the stream stays null, so the next call retries.
  if (logStream == nullptr) {
    logStream = platformOpenFile("C:\\Quill.err", "a");
    if (logStream == nullptr) logStream = platformOpenFile("C:\\Quill_server.err", "a");
  }
  return logStream;
}

void traceLine(const char* format, ...) {
  FILE* log = getErrorFILE();
  if (log == nullptr) return;
  va_list args;
  va_start(args, format);
  vfprintf(log, format, args);
  va_end(args);
  fflush(log);
}
