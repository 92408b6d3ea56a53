#include "converters.h"
#include "trap.h"

namespace {

struct TrapFrame {
  void (*body)(void*);
  void* data;
  bool failed;
  std::string* message;
  SEXP conditionBox;
};

SEXP runBody(void* data) {
  TrapFrame* frame = static_cast<TrapFrame*>(data);
  frame->body(frame->data);
  return R_NilValue;
}

// conditionMessage() of the caught condition; an odd condition whose
// message cannot be had still counts as a failure.
SEXP keepMessage(SEXP condition, void* data) {
  TrapFrame* frame = static_cast<TrapFrame*>(data);
  frame->failed = true;
  if (frame->conditionBox != nullptr) SET_VECTOR_ELT(frame->conditionBox, 0, condition);
  if (frame->message == nullptr) return R_NilValue;
  SEXP call = PROTECT(Rf_lang2(Rf_install("conditionMessage"), condition));
  int error = 0;
  SEXP text = PROTECT(R_tryEvalSilent(call, R_BaseEnv, &error));
  frame->message->assign("R error");
  if (!error && TYPEOF(text) == STRSXP && XLENGTH(text) > 0 && STRING_ELT(text, 0) != NA_STRING) {
    // Narrowing raises an R error for a "bytes" string, and nothing would
    // catch it here, where the trap has already caught.
    SEXP first = STRING_ELT(text, 0);
    runTrapped([&] { frame->message->assign(narrowFromR(first)); });
  }
  UNPROTECT(2);
  return R_NilValue;
}

void catchErrors(void* data) {
  static SEXP caughtClasses = nullptr;
  if (caughtClasses == nullptr) {
    caughtClasses = Rf_allocVector(STRSXP, 2);
    R_PreserveObject(caughtClasses);
    SET_STRING_ELT(caughtClasses, 0, Rf_mkChar("error"));
    SET_STRING_ELT(caughtClasses, 1, Rf_mkChar("interrupt"));
  }
  R_tryCatch(runBody, data, caughtClasses, keepMessage, data, nullptr, nullptr);
}

}  // namespace

bool runTrappedC(void (*body)(void*), void* data, std::string* message, SEXP conditionBox) {
  TrapFrame frame{body, data, false, message, conditionBox};
  // A top-level context stops every other jump too: a warning or message
  // that an exiting handler of the R code calling the client would catch,
  // a restart, an error raised while the trap itself works. The handlers of
  // that R code are not seen from inside, as for a foreign client.
  if (!R_ToplevelExec(catchErrors, &frame) && !frame.failed) {
    frame.failed = true;
    if (message != nullptr) message->assign("R error");
  }
  return !frame.failed;
}
