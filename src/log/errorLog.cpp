#include "log/errorLog.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "log/journaledLog.h"
#include "registration.h"

#include <R_ext/Parse.h>
#include <R_ext/Print.h>

namespace {

const char* const logNames[] = {"Quill.err", "Quill_server.err"};
const uint64_t defaultLogLimit = uint64_t(64) << 20;
const uint64_t largestLogLimit = uint64_t(1) << 40;
// A log that could not be opened is tried again after this long, or as soon
// as its folder changes.
const std::chrono::seconds reopenAfter(10);

bool stepLines = false;
SEXP folderOptionSymbol = nullptr;  // installed when the package loads

void reportOnStderr(const std::string& message) { REprintf("%s", message.c_str()); }

// The text of a string as the system takes it, without allocating (the
// trace line that opens the log may come from any frame): null for a
// string that would need translating.
const char* nativeText(SEXP text) {
  const char* bytes = CHAR(text);
  cetype_t encoding = Rf_getCharCE(text);
  bool plain = encoding == CE_NATIVE || (encoding == CE_UTF8 && logos::nativeTextIsUtf8());
  for (const char* p = bytes; !plain && *p != '\0'; ++p)
    if ((unsigned char)*p >= 0x80) return nullptr;
  return bytes;
}

// The folder the option QuillServer.logDir, else the environment variable
// QUILL_LOG_DIR, names; "" when neither does.
std::string configuredLogFolder() {
  if (folderOptionSymbol != nullptr) {
    SEXP option = Rf_GetOption1(folderOptionSymbol);
    if (TYPEOF(option) == STRSXP && XLENGTH(option) == 1 && STRING_ELT(option, 0) != NA_STRING) {
      const char* folder = nativeText(STRING_ELT(option, 0));
      if (folder != nullptr && *folder != '\0') return folder;
    }
  }
  const char* configured = std::getenv("QUILL_LOG_DIR");
  return configured != nullptr ? configured : "";
}

// Now, as ISO 8601 says it in UTC.
std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// "R 4.3.1, QuillServer 1.2.0", read when the package loads: the first
// line of a log names them.
std::string versions = "R and QuillServer of unknown versions";

// QUILL_LOG_MAX, a decimal number of bytes from 1 to largestLogLimit, else
// the default, said once.
uint64_t limitFromEnvironment() {
  const char* text = std::getenv("QUILL_LOG_MAX");
  if (text == nullptr || *text == '\0') return defaultLogLimit;
  uint64_t bytes = 0;
  bool valid = true;
  for (const char* p = text; valid && *p != '\0'; ++p) {
    valid = *p >= '0' && *p <= '9' && bytes <= largestLogLimit;
    bytes = bytes * 10 + (uint64_t)(*p - '0');
  }
  if (valid && bytes >= 1 && bytes <= largestLogLimit) return bytes;
  REprintf("QUILL_LOG_MAX=%s is not a number of bytes from 1 to %llu: the log rotates at %llu bytes\n", text,
           (unsigned long long)largestLogLimit, (unsigned long long)defaultLogLimit);
  return defaultLogLimit;
}

// The log of this process: opened by the first line written, closed when R
// ends (closeLogAtExit), else when the library is unloaded or the process
// exits (LogCloser).
class LogWriter {
 public:
  bool append(std::initializer_list<LogPiece> pieces) {
    if (settingsMoved) followSettings();
    if (!log.isOpen() && !open()) return false;
    if (log.append(pieces)) return true;
    lostFile();
    return false;
  }

  // The file being written, its lines written out, else where the next
  // line would go.
  std::string path() {
    if (settingsMoved) followSettings();
    if (log.isOpen() && !log.flush()) lostFile();
    return log.isOpen() ? log.path() : pathIn(folderOf(configured));
  }

  uint64_t limit() {
    if (limitBytes == 0) limitBytes = limitFromEnvironment();
    return limitBytes;
  }

  // The folder the library made as the user's own when it opened the log
  // there, once a process, "" after that; taking it clears it.
  std::string takeMadeFolder() {
    std::string made;
    made.swap(madeFolder);
    return made;
  }

  // Reads the settings again; the next line sees whether they moved the
  // log. Searching them at every line would cost more than the line.
  void readSettings() {
    std::string now = configuredLogFolder();
    if (now == configured) return;
    configured = now;
    settingsMoved = true;
  }

  void setLimit(uint64_t bytes) {
    limitBytes = bytes;
    log.setLimit(bytes);
  }

  // When R ends, before it removes its temporary folder (where the log may
  // be), and at exit: the flusher stops and the journal goes; a line after
  // this is written straight to the file.
  void shutDown() {
    log.close();
    isShutDown = true;
  }

 private:
  static std::string pathIn(const std::string& folder) {
    return folder.empty() ? logNames[0] : folder + logos::pathSeparator() + logNames[0];
  }

  // A log moved by its settings goes on in its new folder.
  void followSettings() {
    settingsMoved = false;
    if (log.isOpen() && configured != openConfigured) log.close();
  }

  static std::string folderOf(const std::string& configured) {
    return configured.empty() ? logos::defaultLogFolder() : configured;
  }

  bool open() {
    readSettings();
    settingsMoved = false;
    std::string folder = folderOf(configured);
    bool making = configured.empty() && !folderAnnounced && !folder.empty() && !logos::folderExists(folder);
    // Once R is ending, a folder it removed (its temporary one) stays removed.
    if (isShutDown && !logos::folderExists(folder)) return false;
    if (failed && std::chrono::steady_clock::now() - failedAt < reopenAfter && folder == failedFolder) return false;
    std::string why = "no folder for it is known";
    log.setLimit(limit());
    for (const char* name : logNames) {
      std::string refusal;
      // A forked child writes straight to the file: it may end with _exit(),
      // which would leave its journal for the next process to replay.
      bool journaled = !isShutDown && logos::processId() == owner;
      if (!folder.empty() && log.open(folder, name, journaled, &refusal)) {
        if (name != logNames[0])
          REprintf("Cannot use the diagnostic log %s: %s; lines go to %s\n", pathIn(folder).c_str(), why.c_str(),
                   log.path().c_str());
        failed = false;
        openFolder = folder;
        openConfigured = configured;
        if (making) {
          folderAnnounced = true;
          madeFolder = folder;
        }
        return writeFirstLine();
      }
      if (name == logNames[0] && !folder.empty()) why = refusal;
    }
    if (!failed || folder != failedFolder)
      REprintf("Cannot open the diagnostic log %s: %s; trace lines are dropped\n", pathIn(folder).c_str(),
               why.c_str());
    markFailed(folder);
    return false;
  }

  // The first line of this process in the file: who writes, since when,
  // with what.
  bool writeFirstLine() {
    std::string line = "Process " + std::to_string(logos::processId()) + " opened the log at " + utcNow() + " (" +
                       versions + ")\n";
    if (log.append({{line.data(), line.size()}})) return true;
    lostFile();
    return false;
  }

  // The file failed, and said so: lines are dropped for a while.
  void lostFile() {
    log.close();
    markFailed(openFolder);
  }

  void markFailed(const std::string& folder) {
    failed = true;
    failedFolder = folder;
    failedAt = std::chrono::steady_clock::now();
  }

  JournaledLog log{reportOnStderr};
  std::string openFolder;
  std::string configured;      // the folder the settings named when last read, "" for the user's own
  std::string openConfigured;  // the same when the log was opened
  bool settingsMoved = false;  // the settings changed since a line last looked
  bool folderAnnounced = false;
  std::string madeFolder;
  bool isShutDown = false;
  long owner = logos::processId();
  bool failed = false;
  std::string failedFolder;
  std::chrono::steady_clock::time_point failedAt;
  uint64_t limitBytes = 0;  // 0 until set from R or read from the environment
};

// Never destroyed: lines may still come while the process exits.
LogWriter* const logWriter = new LogWriter;

struct LogCloser {
  ~LogCloser() { logWriter->shutDown(); }
} logCloser;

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
  logWriter->append({{text, textLength}, {rest, restLength}, {"\n", 1}});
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
      logWriter->append({{local, used}});
    else
      logWriter->append({{spill.data(), spill.size()}});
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
    if (n > 0) logWriter->append({{text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1}});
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
  if (wanted(kind)) logWriter->append({{text, std::strlen(text)}});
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

static void closeLogAtExit(SEXP) { logWriter->shutDown(); }

// The one string R code gives, evaluated in R's base environment; "unknown"
// when it fails.
static std::string evaluatedText(const char* code) {
  ParseStatus status;
  SEXP text = PROTECT(Rf_mkString(code));
  SEXP parsed = PROTECT(R_ParseVector(text, 1, &status, R_NilValue));
  int failed = 1;
  SEXP value = status == PARSE_OK ? R_tryEvalSilent(VECTOR_ELT(parsed, 0), R_BaseEnv, &failed) : R_NilValue;
  std::string answer = !failed && TYPEOF(value) == STRSXP && XLENGTH(value) == 1 ? CHAR(STRING_ELT(value, 0)) : "unknown";
  UNPROTECT(2);
  return answer;
}

void initDiagnosticLog() {
  // A finalizer run when R ends, after the package's own (newer ones run
  // first) and before R removes its temporary folder; the global
  // environment is its key, which R never collects.
  R_RegisterCFinalizerEx(R_GlobalEnv, closeLogAtExit, TRUE);
  folderOptionSymbol = Rf_install("QuillServer.logDir");
  versions = "R " + evaluatedText("as.character(getRversion())") + ", QuillServer " +
             evaluatedText("as.character(getNamespaceVersion('QuillServer'))");
  SEXP option = Rf_GetOption1(Rf_install("QuillServer.trace"));
  if (TYPEOF(option) == LGLSXP && XLENGTH(option) == 1 && LOGICAL(option)[0] != NA_LOGICAL) {
    stepLines = LOGICAL(option)[0] == TRUE;
    return;
  }
  const char* variable = std::getenv("QUILL_TRACE");
  std::string setting = variable != nullptr ? variable : "";
  for (char& c : setting) c = (char)std::tolower((unsigned char)c);
  stepLines = setting == "1" || setting == "true";
}

extern "C" SEXP R_traceLog(SEXP on) {
  SEXP previous = Rf_ScalarLogical(stepLines);
  if (on != R_NilValue) stepLines = Rf_asLogical(on) == TRUE;
  return previous;
}

extern "C" SEXP R_logPath() {
  logWriter->readSettings();
  return Rf_mkString(logWriter->path().c_str());
}

// After each of R's top-level commands, which may have moved the log: its
// settings read again, and the user's own folder when the library made it
// for the log since the last command (once a process), else NULL.
extern "C" SEXP R_logAfterCommand() {
  logWriter->readSettings();
  std::string made = logWriter->takeMadeFolder();
  return made.empty() ? R_NilValue : Rf_mkString(made.c_str());
}

extern "C" SEXP R_logLimit(SEXP bytes) {
  SEXP previous = Rf_ScalarReal((double)logWriter->limit());
  if (bytes != R_NilValue) logWriter->setLimit((uint64_t)Rf_asReal(bytes));
  return previous;
}

extern const R_CallMethodDef logCallMethods[] = {
    QUILL_CALL(R_traceLog, 1),
    QUILL_CALL(R_logPath, 0),
    QUILL_CALL(R_logLimit, 1),
    QUILL_CALL(R_logAfterCommand, 0),
    {nullptr, nullptr, 0},
};
