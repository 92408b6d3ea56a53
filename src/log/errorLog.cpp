#include "log/errorLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/logFile.h"
#include "platform/platform.h"
#include "registration.h"

#include <R_ext/Print.h>

namespace {

const char* const logCandidates[] = {"C:\\Quill.err", "C:\\Quill_server.err"};
const uint64_t defaultLogLimit = uint64_t(64) << 20;
// A log that could not be opened is tried again after this long, or as soon
// as its location changes.
const std::chrono::seconds reopenAfter(10);

bool stepLines = true;

// The QUILL_LOG_MAX environment variable in bytes, else the default.
uint64_t limitFromEnvironment() {
  const char* text = std::getenv("QUILL_LOG_MAX");
  if (text == nullptr || *text == '\0') return defaultLogLimit;
  char* rest = nullptr;
  unsigned long long bytes = std::strtoull(text, &rest, 10);
  return (*rest == '\0' && bytes > 0) ? (uint64_t)bytes : defaultLogLimit;
}

// The log of this process: opened by the first line written, closed (and its
// unused tail cut) when the library is unloaded or the process exits.
class LogWriter {
 public:
  void write(const char* bytes, size_t n) {
    if (n == 0) return;
    char* at = reserve(n);
    if (at != nullptr) std::memcpy(at, bytes, n);
  }

  // Where a line of n (> 0) bytes goes, for the caller to copy it there at
  // once; null when it is dropped.
  char* reserve(size_t n) {
    if (!ready()) return nullptr;
    if (char* at = file.reserve(n)) return at;
    stderrLine("Cannot write the diagnostic log %s: trace lines are dropped\n", file.path().c_str());
    file.close();
    markFailed(location());
    return nullptr;
  }

  // The file being written, else where the next line would go.
  std::string path() const { return file.isOpen() ? file.path() : location(); }

  uint64_t limit() {
    if (limitBytes == 0) limitBytes = limitFromEnvironment();
    return limitBytes;
  }

  void setLimit(uint64_t bytes) {
    limitBytes = bytes;
    file.setLimit(bytes);
  }

 private:
  static std::string location() { return platformNativePath(logCandidates[0], false); }

  bool ready() {
    if (file.isOpen()) return true;
    if (failed && std::chrono::steady_clock::now() - failedAt < reopenAfter && location() == failedLocation)
      return false;
    return open();
  }

  bool open() {
    for (const char* candidate : logCandidates) {
      std::string native = platformNativePath(candidate, true);
      if (!native.empty() && file.open(native)) {
        file.setLimit(limit());
        failed = false;
        return true;
      }
    }
    std::string where = location();
    if (!failed || where != failedLocation)
      stderrLine("Cannot open the diagnostic log %s: trace lines are dropped\n",
                 where.empty() ? logCandidates[0] : where.c_str());
    markFailed(where);
    return false;
  }

  void markFailed(const std::string& where) {
    failed = true;
    failedLocation = where;
    failedAt = std::chrono::steady_clock::now();
  }

  SharedLogFile file;
  bool failed = false;
  std::string failedLocation;
  std::chrono::steady_clock::time_point failedAt;
  uint64_t limitBytes = 0;  // 0 until set from R or read from the environment
};

LogWriter logWriter;

bool wanted(TraceKind kind) { return stepLines || kind == TraceKind::failure; }

// The digits of `value` in `base`, written at the end of `buffer`; gives
// where they start.
char* digitsOf(unsigned long long value, unsigned base, bool upper, char (&buffer)[24]) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t at = sizeof buffer;
  do {
    buffer[--at] = digits[value % base];
    value /= base;
  } while (value != 0);
  return buffer + at;
}

// The decimal text of a signed number.
struct Decimal {
  explicit Decimal(long long value) {
    bool negative = value < 0;
    start = digitsOf(negative ? 0ULL - (unsigned long long)value : (unsigned long long)value, 10, false, buffer);
    if (negative) *--start = '-';
  }
  size_t size() const { return (size_t)(buffer + sizeof buffer - start); }
  char buffer[24];
  char* start;
};

// A line of a text, a second text and a line end, copied straight into the
// log: the short lines of the conversions pay for one copy only.
void writeTwoPieceLine(const char* text, const char* rest, size_t restLength) {
  size_t textLength = std::strlen(text);
  char* at = logWriter.reserve(textLength + restLength + 1);
  if (at == nullptr) return;
  std::memcpy(at, text, textLength);
  std::memcpy(at + textLength, rest, restLength);
  at[textLength + restLength] = '\n';
}

// One line put together on the stack (on the heap when it is long).
class LineBuilder {
 public:
  void add(const char* text, size_t n) {
    if (spill.empty() && used + n <= sizeof local) {
      std::memcpy(local + used, text, n);
      used += n;
      return;
    }
    if (spill.empty()) spill.assign(local, used);
    spill.append(text, n);
  }
  void add(const char* text) { add(text, std::strlen(text)); }
  void add(char c) { add(&c, 1); }

  void addUnsigned(unsigned long long value, unsigned base, bool upper) {
    char buffer[24];
    const char* digits = digitsOf(value, base, upper, buffer);
    add(digits, (size_t)(buffer + sizeof buffer - digits));
  }

  void addSigned(long long value) {
    Decimal text(value);
    add(text.start, text.size());
  }

  void write() {
    if (spill.empty())
      logWriter.write(local, used);
    else
      logWriter.write(spill.data(), spill.size());
  }

 private:
  char local[512];
  size_t used = 0;
  std::string spill;
};

// Formats the conversions trace lines use (%d %i %u %x %X %s %p %c %%, with
// l, ll or z) without the C library; false, having consumed part of `args`,
// for anything else.
bool formatPlainly(LineBuilder* line, const char* format, va_list args) {
  for (const char* p = format; *p != '\0'; ++p) {
    const char* literal = p;
    while (*p != '\0' && *p != '%') ++p;
    if (p > literal) line->add(literal, (size_t)(p - literal));
    if (*p == '\0') break;
    ++p;
    int longs = 0;
    bool size = false;
    for (;; ++p) {
      if (*p == 'l') ++longs;
      else if (*p == 'z') size = true;
      else break;
    }
    switch (*p) {
      case '%': line->add('%'); break;
      case 'c': line->add((char)va_arg(args, int)); break;
      case 's': {
        const char* text = va_arg(args, const char*);
        line->add(text != nullptr ? text : "(null)");
        break;
      }
      case 'p':
        line->add("0x");
        line->addUnsigned((unsigned long long)(uintptr_t)va_arg(args, void*), 16, false);
        break;
      case 'd':
      case 'i':
        line->addSigned(size ? (long long)va_arg(args, ptrdiff_t)
                        : longs >= 2 ? va_arg(args, long long)
                        : longs == 1 ? va_arg(args, long)
                                     : va_arg(args, int));
        break;
      case 'u':
      case 'x':
      case 'X':
        line->addUnsigned(size ? (unsigned long long)va_arg(args, size_t)
                          : longs >= 2 ? va_arg(args, unsigned long long)
                          : longs == 1 ? va_arg(args, unsigned long)
                                       : va_arg(args, unsigned),
                          *p == 'u' ? 10 : 16, *p == 'X');
        break;
      default:
        return false;
    }
  }
  return true;
}

void traceFormatted(TraceKind kind, const char* format, va_list args) {
  if (!wanted(kind)) return;
  va_list again;
  va_copy(again, args);
  LineBuilder line;
  if (formatPlainly(&line, format, args)) {
    line.write();
  } else {
    char text[1024];
    int n = std::vsnprintf(text, sizeof text, format, again);
    if (n > 0) logWriter.write(text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
  }
  va_end(again);
}

}  // namespace

void traceLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceFormatted(TraceKind::step, format, args);
  va_end(args);
}

void traceFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceFormatted(TraceKind::failure, format, args);
  va_end(args);
}

void traceText(const char* text, TraceKind kind) {
  if (wanted(kind)) logWriter.write(text, std::strlen(text));
}

void traceTextNumber(const char* text, long long number, TraceKind kind) {
  if (!wanted(kind)) return;
  Decimal digits(number);
  writeTwoPieceLine(text, digits.start, digits.size());
}

void traceTextString(const char* text, const char* string, TraceKind kind) {
  if (!wanted(kind)) return;
  if (string == nullptr) string = "(null)";
  writeTwoPieceLine(text, string, std::strlen(string));
}

void traceParts(std::initializer_list<TracePiece> pieces, TraceKind kind) {
  if (!wanted(kind)) return;
  LineBuilder line;
  for (const TracePiece& piece : pieces) {
    if (piece.text != nullptr)
      line.add(piece.text);
    else
      line.addSigned(piece.number);
  }
  line.write();
}

bool stepTracingOn() { return stepLines; }

void stderrLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  REvprintf(format, args);
  va_end(args);
}

// ---- R's face of the log ----------------------------------------------------

extern "C" SEXP R_traceLog(SEXP on) {
  SEXP previous = Rf_ScalarLogical(stepLines);
  if (on != R_NilValue) stepLines = Rf_asLogical(on) == TRUE;
  return previous;
}

extern "C" SEXP R_logPath() { return Rf_mkString(logWriter.path().c_str()); }

extern "C" SEXP R_logLimit(SEXP bytes) {
  SEXP previous = Rf_ScalarReal((double)logWriter.limit());
  if (bytes != R_NilValue) logWriter.setLimit((uint64_t)Rf_asReal(bytes));
  return previous;
}

extern const R_CallMethodDef logCallMethods[] = {
    QUILL_CALL(R_traceLog, 1),
    QUILL_CALL(R_logPath, 0),
    QUILL_CALL(R_logLimit, 1),
    {nullptr, nullptr, 0},
};
