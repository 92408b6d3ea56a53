#include "converters.h"
#include "trap.h"

namespace {

struct TrapFrame {
  void (*body)(void*);
  void* data;
  bool failed;
  std::string* message;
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
  if (frame->message == nullptr) return R_NilValue;
  SEXP call = PROTECT(Rf_lang2(Rf_install("conditionMessage"), condition));
  int error = 0;
  SEXP text = R_tryEvalSilent(call, R_BaseEnv, &error);
  if (!error && TYPEOF(text) == STRSXP && XLENGTH(text) > 0 && STRING_ELT(text, 0) != NA_STRING)
    frame->message->assign(narrowFromR(STRING_ELT(text, 0)));
  else
    frame->message->assign("R error");
  UNPROTECT(1);
  return R_NilValue;
}

}  // namespace

bool runTrappedC(void (*body)(void*), void* data, std::string* message) {
  static SEXP caughtClasses = nullptr;
  if (caughtClasses == nullptr) {
    caughtClasses = Rf_allocVector(STRSXP, 2);
    R_PreserveObject(caughtClasses);
    SET_STRING_ELT(caughtClasses, 0, Rf_mkChar("error"));
    SET_STRING_ELT(caughtClasses, 1, Rf_mkChar("interrupt"));
  }
  TrapFrame frame{body, data, false, message};
  R_tryCatch(runBody, &frame, caughtClasses, keepMessage, &frame, nullptr, nullptr);
  return !frame.failed;
}
