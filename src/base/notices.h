// The library's notices: what it has to tell about a value it could not
// take as it is (an unhandled VARIANT type, an element it left empty). An R
// caller in view (R code that called the library, or the package's own
// client calling a server) receives each as a classed R message or
// warning, which it can catch or silence; where none is, as for a foreign
// client's call, the line goes to the diagnostic log.
#ifndef QUILL_NOTICES_H
#define QUILL_NOTICES_H

#include "log/errorLog.h"  // for QUILL_PRINTF

enum class NoticeKind { message, warning };

// Signals the text of `format` (a line with its own line end) as an R
// condition of class conditionClass and "QuillServer_message" (or
// "QuillServer_warning"), or logs it. The condition's handlers may jump
// away, as from an R error: call it only where an R error could come.
void notice(NoticeKind kind, const char* conditionClass, const char* format, ...)
    QUILL_PRINTF(3, 4);

// As notice, and written to the diagnostic log also when an R caller
// receives it: for what a value lost on its way, which the log must show
// whoever made the call.
void loggedNotice(NoticeKind kind, const char* conditionClass, const char* format, ...)
    QUILL_PRINTF(3, 4);

#endif
