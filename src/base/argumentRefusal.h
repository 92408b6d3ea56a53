// Refusing a user's argument from the native step of an exported function,
// in the package's own words: the R condition that argumentError() raises,
// from the user's call of the function.
#ifndef QUILL_ARGUMENTREFUSAL_H
#define QUILL_ARGUMENTREFUSAL_H

#include "base/RUtils.h"

// The call of the exported function whose native step runs now (made with
// .Call directly in the function's body), quoted.
SEXP quotedCallerCall();

// Raises argumentError(arg, problem) from that call; conditionClass, when
// given, is a more particular class than "QuillServer_error_argument".
[[noreturn]] void refuseCallerArgument(const char* arg, const char* problem,
                                       const char* conditionClass = nullptr);

#endif
