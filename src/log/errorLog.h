// The diagnostic log: one text file that every trace line of the library is
// appended to, shared with other processes, bounded by rotation, and the
// library's lines for standard error.
#ifndef QUILL_ERRORLOG_H
#define QUILL_ERRORLOG_H

#include <initializer_list>

#if defined(__GNUC__)
#define QUILL_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define QUILL_PRINTF(formatIndex, firstArgument)
#endif

// Step lines follow the calls and conversions and can be switched off;
// failure lines say that something failed and are always written.
enum class TraceKind { step, failure };

// Writes one step line given as a printf format; dropped when there is no log.
void traceLine(const char* format, ...) QUILL_PRINTF(1, 2);
// The same for a failure line.
void traceFailure(const char* format, ...) QUILL_PRINTF(1, 2);

// Cheaper paths that parse no format: a text written as it is (with its own
// line end), and a text followed by a number or a string and a line end.
void traceText(const char* text, TraceKind kind = TraceKind::step);
void traceTextNumber(const char* text, long long number, TraceKind kind = TraceKind::step);
void traceTextString(const char* text, const char* string, TraceKind kind = TraceKind::step);

// The cheap path for lines of several pieces: texts and numbers written one
// after the other, as traceParts({"Method id for ", name, " = ", id, "\n"}).
struct TracePiece {
  TracePiece(const char* text) : text(text) {}
  TracePiece(long long number) : number(number) {}
  TracePiece(int number) : number(number) {}
  const char* text = nullptr;  // null for a number
  long long number = 0;
};
void traceParts(std::initializer_list<TracePiece> pieces, TraceKind kind = TraceKind::step);

// Whether step lines are written (traceLog() in R).
bool stepTracingOn();

// Reads the log's settings when the package loads: whether step lines are
// written (the option QuillServer.trace, else the environment variable
// QUILL_TRACE), and the name of the option that moves the log.
void initDiagnosticLog();

// Writes a line to R's standard error stream (REprintf), where sink() and
// capture.output(type = "message") see it.
void stderrLine(const char* format, ...) QUILL_PRINTF(1, 2);

#endif
