#include "convert/nesting.h"

#include "base/notices.h"

namespace {

int depth = 0;
// Array conversions under way, and the first line about an unhandled
// element type held back for the outermost one.
int arrayDepth = 0;
const char* heldBackFormat = nullptr;
int heldBackType = 0;

void writeUnhandledLine(const char* format, int vt) {
  conversionNotice(NoticeKind::warning, "QuillServer_warning_unhandled", format, vt);
}

// The same where no R code may run (an R error unwinds): to the log.
void logUnhandledLine(const char* format, int vt) { traceFailure(format, vt); }

}  // namespace

void enterNesting(int levels) {
  R_CheckStack();
  if (levels > maxNestingDepth - depth)
    Rf_error("nested too deeply: lists or arrays more than %d levels deep", maxNestingDepth);
  depth += levels;
}

void leaveNesting(int levels) { depth -= levels; }

void beginArrayConversion(int levels) {
  enterNesting(levels);
  ++arrayDepth;
}

void endArrayConversion(int levels, bool unwinding) {
  leaveNesting(levels);
  if (--arrayDepth > 0 || heldBackFormat == nullptr || !unwinding) return;
  const char* format = heldBackFormat;
  heldBackFormat = nullptr;
  logUnhandledLine(format, heldBackType);
}

void reportHeldBackType() {
  if (arrayDepth > 0 || heldBackFormat == nullptr) return;
  const char* format = heldBackFormat;
  heldBackFormat = nullptr;
  writeUnhandledLine(format, heldBackType);
}

void reportUnhandledType(const char* format, int vt) {
  if (arrayDepth == 0) {
    writeUnhandledLine(format, vt);
  } else if (heldBackFormat == nullptr) {
    heldBackFormat = format;
    heldBackType = vt;
  }
}
