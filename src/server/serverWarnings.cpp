// The log line of a warning that R code raised while answering a foreign
// client.
#include "base/trap.h"
#include "convert/converters.h"
#include "log/errorLog.h"
#include "registration.h"

namespace {

const char* textOr(SEXP text, const char* fallback) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) == 0 || STRING_ELT(text, 0) == NA_STRING)
    return fallback;
  return narrowFromR(STRING_ELT(text, 0));
}

}  // namespace

// Called from a warning handler, where an R error would reach no trap of
// ours: text that cannot be narrowed is logged as a placeholder instead.
extern "C" SEXP R_logServerWarning(SEXP message, SEXP call) {
  const char* what = "(a message that cannot be shown)";
  const char* where = nullptr;
  runTrapped([&] {
    what = textOr(message, what);
    where = call == R_NilValue ? nullptr : textOr(call, nullptr);
  });
  if (where != nullptr)
    traceParts({"Warning in ", where, ": ", what, "\n"}, TraceKind::failure);
  else
    traceParts({"Warning: ", what, "\n"}, TraceKind::failure);
  return R_NilValue;
}

extern const R_CallMethodDef serverWarningCallMethods[] = {
    QUILL_CALL(R_logServerWarning, 2),
    {nullptr, nullptr, 0},
};
