// The library's notices: what it has to tell about a value it could not
// take as it is (an unhandled VARIANT type, an element it left empty). Each
// line goes to the diagnostic log; an R caller in view (R code that called
// the library, or the package's own client calling a server) receives it
// as well, as a classed R message or warning that it can catch or silence
// and that, unhandled, writes nothing to the console.
#ifndef QUILL_NOTICES_H
#define QUILL_NOTICES_H

#include "log/errorLog.h"  // for QUILL_PRINTF

enum class NoticeKind { message, warning };

// Logs the text of `format` (a line with its own line end) and, where an R
// caller is in view, signals it as an R condition of class conditionClass
// and "QuillServer_message" (or "QuillServer_warning"). The condition's
// handlers may jump away, as from an R error: call it only where an R
// error could come.
void notice(NoticeKind kind, const char* conditionClass, const char* format, ...)
    QUILL_PRINTF(3, 4);

#endif
