// The package's R functions that the library calls by name: the only calls
// that go up from C++ into the package's R code, all named here and made
// in the package's namespace (so that the package works without being
// attached, and a user's function of the same name changes nothing).
// R/contract.R holds exactly these functions.
#ifndef QUILL_CALLBACKS_H
#define QUILL_CALLBACKS_H

#include <initializer_list>

#include "base/RUtils.h"  // for R, after the platform types

enum class Callback {
  answerLoggedCondition,
  argumentError,
  callDefaultMember,
  callDynamicMember,
  callKindFlags,
  checkCallable,
  comCallFailure,
  comRegistry,
  COMStop,
  conversionError,
  createCOMObject,
  createCOMReference,
  createDynamicVariantReference,
  dynamicMemberID,
  gcAll,
  GetCOMClassDef,
  handlerFailureWarning,
  newEnumerator,
  optionError,
  QueryInterface,
  registerForeignClassObject,
  signalNotice,
  verbCall,
  withCallContext,
  count
};

// One argument of a callback's call; name tags it, for an argument the
// library passes by name.
struct CallbackArgument {
  CallbackArgument(SEXP value) : value(value) {}
  CallbackArgument(const char* name, SEXP value) : name(name), value(value) {}
  const char* name = nullptr;
  SEXP value;
};

// The call of the callback with these arguments, unevaluated: for a call
// that is raised elsewhere. Allocates: each argument must be protected, or
// reachable, until the call is made.
SEXP callbackCall(Callback which, std::initializer_list<CallbackArgument> arguments);

// Calls the callback in the package's namespace and returns its value. With
// failed null, an R error of the call goes on as R's errors do; otherwise
// the call is tried (R_tryEval), and *failed says whether it failed (the
// value is then R's NULL).
SEXP callPackage(Callback which, std::initializer_list<CallbackArgument> arguments,
                 int* failed = nullptr);

// The callback's symbol, for a call that another step builds (its
// arguments those of a client's call).
SEXP callbackSymbol(Callback which);
// The callback function itself, found in the package's namespace: for a
// handler that R calls.
SEXP callbackFunction(Callback which);

#endif
