// The diagnostic log: one process-wide append-only file for trace lines.
#ifndef QUILL_ERRORLOG_H
#define QUILL_ERRORLOG_H

#include <cstdio>

// The log stream, opened on first use; null when no log path can be opened.
FILE* getErrorFILE();

// Writes one trace line to the log and flushes it; dropped when there is no log.
void traceLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
