// Refusing a user's argument from the native step of an exported function,
// in the package's own words: the R condition that argumentError() raises,
// from the user's call of the function; and a user's setting of one of the
// package's options, as optionError() refuses it.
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

// Raises optionError(option): the package's option of that name holds a
// value it does not allow.
[[noreturn]] void refuseOption(const char* option);

#endif
