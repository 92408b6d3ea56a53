#include "base/callbacks.h"

#include <array>

#include "registration.h"

namespace {

// Each callback's name and the arguments the library passes it: by
// position in that order, then the one passed by name, if any.
struct CallbackSignature {
  const char* name;
  std::array<const char*, 7> positional;
  const char* named;
};

const CallbackSignature signatures[] = {
    {"answerLoggedCondition", {"condition"}, nullptr},
    {"argumentError", {"arg", "problem", "call"}, "class"},
    {"callDefaultMember", {"target", "flags", "args", "named"}, nullptr},
    {"callDynamicMember", {"id", "flags", "args", "named", "dynamic"}, nullptr},
    {"callKindFlags", {"kind", "call"}, nullptr},
    {"checkCallable", {"obj", "call", "arg"}, nullptr},
    {"comCallFailure", {"code", "description", "source", "scode", "parent"}, nullptr},
    {".comRegistry", {"key", "register"}, nullptr},
    {"COMStop", {"msg", "code"}, nullptr},
    {"conversionError", {"message", "type"}, nullptr},
    {"createCOMObject", {"obj"}, nullptr},
    {"createCOMReference", {"ptr", "className"}, nullptr},
    {"createDynamicVariantReference", {"ptr", "type"}, nullptr},
    {"dynamicMemberID", {"dynamic", "name"}, nullptr},
    {".gcAll", {}, nullptr},
    {"GetCOMClassDef", {"clsid"}, nullptr},
    {"handlerFailureWarning", {"text"}, nullptr},
    {"newEnumerator", {"items"}, nullptr},
    {"optionError", {"option"}, nullptr},
    {"QueryInterface", {"def", "iid"}, nullptr},
    {"registerForeignClassObject", {"progid", "classObject", "clsid", "description"}, nullptr},
    {"signalNotice", {"text", "kind", "warn", "quiet"}, nullptr},
    {"verbCall", {}, nullptr},
    {"withCallContext", {"expr", "obj", "member", "call", "unknownArguments", "kind", "objArg"}, nullptr},
};
static_assert(sizeof signatures / sizeof signatures[0] == (size_t)Callback::count,
              "one signature for each callback");

}  // namespace

SEXP callbackSymbol(Callback which) {
  static SEXP symbols[(size_t)Callback::count] = {};
  SEXP& symbol = symbols[(size_t)which];
  if (symbol == nullptr) symbol = Rf_install(signatures[(size_t)which].name);
  return symbol;
}

SEXP callbackFunction(Callback which) { return Rf_findFun(callbackSymbol(which), packageNamespace()); }

SEXP callbackCall(Callback which, std::initializer_list<CallbackArgument> arguments) {
  int kept = 0;
  for (const CallbackArgument& argument : arguments) {
    PROTECT(argument.value);
    ++kept;
  }
  SEXP call = PROTECT(Rf_lcons(callbackSymbol(which), R_NilValue));
  SEXP last = call;
  for (const CallbackArgument& argument : arguments) {
    SETCDR(last, Rf_cons(argument.value, R_NilValue));
    last = CDR(last);
    if (argument.name != nullptr) SET_TAG(last, Rf_install(argument.name));
  }
  UNPROTECT(kept + 1);
  return call;
}

SEXP callPackage(Callback which, std::initializer_list<CallbackArgument> arguments, int* failed) {
  SEXP call = PROTECT(callbackCall(which, arguments));
  SEXP value = failed == nullptr ? Rf_eval(call, packageNamespace())
                                 : R_tryEval(call, packageNamespace(), failed);
  UNPROTECT(1);
  return failed != nullptr && *failed ? R_NilValue : value;
}

// The table as R sees it, for the test that each callback exists and takes
// these arguments: list(name, positional, named), one element each.
extern "C" SEXP R_callbackSignatures() {
  R_xlen_t n = (R_xlen_t)Callback::count;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP positional = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP named = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const CallbackSignature& signature = signatures[i];
    SET_STRING_ELT(names, i, Rf_mkChar(signature.name));
    R_xlen_t count = 0;
    while (count < (R_xlen_t)signature.positional.size() && signature.positional[count] != nullptr)
      ++count;
    SEXP arguments = Rf_allocVector(STRSXP, count);
    SET_VECTOR_ELT(positional, i, arguments);
    for (R_xlen_t k = 0; k < count; ++k) SET_STRING_ELT(arguments, k, Rf_mkChar(signature.positional[k]));
    SET_STRING_ELT(named, i, signature.named == nullptr ? NA_STRING : Rf_mkChar(signature.named));
  }
  SEXP table = namedList({{"name", names}, {"positional", positional}, {"named", named}});
  UNPROTECT(3);
  return table;
}

extern const R_CallMethodDef callbackCallMethods[] = {
    QUILL_CALL(R_callbackSignatures, 0),
    {nullptr, nullptr, 0},
};
