#include "base/trap.h"

#include <csetjmp>
#include <vector>

#include "base/RUtils.h"
#include "base/callbacks.h"
#include "base/strings.h"
#include "registration.h"

namespace {

struct TrapFrame {
  void (*body)(void*);
  void* data;
  bool failed;
  std::string* message;
  SEXP conditionBox;
};

CallerConditions* innermostScope = nullptr;

// Isolated traps running, innermost last; a trap that sees the caller
// starts a count of its own.
int isolatedTraps = 0;

// Counts an isolated trap in while it runs.
struct IsolatedTrap {
  IsolatedTrap() { ++isolatedTraps; }
  ~IsolatedTrap() { --isolatedTraps; }
};

// invokeRestart() of the last restart R offers, which is always there and
// jumps to the nearest top level without printing the error: the trap's
// own context, or the one the caller-handlers trap stops on the way.
SEXP abortCall() {
  static SEXP call = nullptr;
  if (call == nullptr) {
    SEXP all = PROTECT(Rf_lang1(Rf_install("computeRestarts")));
    SEXP reversed = PROTECT(Rf_lang2(Rf_install("rev"), all));
    SEXP first = PROTECT(Rf_ScalarInteger(1));
    SEXP last = PROTECT(Rf_lang3(R_Bracket2Symbol, reversed, first));
    call = preservedForever(Rf_lang2(Rf_install("invokeRestart"), last));
    UNPROTECT(4);
  }
  return call;
}

}  // namespace

// Keeps the condition's conditionMessage() (an odd condition whose message
// cannot be had still counts as a failure), and for the R client whose
// call this trap answers the condition itself, then leaves.
SEXP keepMessageAndLeave(SEXP condition, void* data) {
  TrapFrame* frame = static_cast<TrapFrame*>(data);
  frame->failed = true;
  if (frame->conditionBox != nullptr) SET_VECTOR_ELT(frame->conditionBox, 0, condition);
  CallerConditions* scope = innermostScope;
  if (scope != nullptr && scope->openFrame == frame && scope->failure == R_NilValue &&
      scope->errors == CallerConditions::Errors::trapped) {
    scope->failure.reset(condition);
  }
  if (frame->message != nullptr) {
    SEXP call = PROTECT(Rf_lang2(Rf_install("conditionMessage"), condition));
    int error = 0;
    SEXP text = PROTECT(R_tryEvalSilent(call, R_BaseEnv, &error));
    frame->message->assign("R error");
    if (!error && TYPEOF(text) == STRSXP && XLENGTH(text) > 0 &&
        STRING_ELT(text, 0) != NA_STRING) {
      // Narrowing raises an R error for a "bytes" string, and nothing would
      // catch it here, inside the handler.
      SEXP first = STRING_ELT(text, 0);
      std::string* message = frame->message;
      runTrapped([&] { message->assign(narrowFromR(first)); });
    }
    UNPROTECT(2);
  }
  Rf_eval(abortCall(), R_BaseEnv);
  return R_NilValue;  // not reached: the restart jumps
}

namespace {

SEXP runBody(void* data) {
  TrapFrame* frame = static_cast<TrapFrame*>(data);
  frame->body(frame->data);
  return R_NilValue;
}

// A calling handler, so that nothing is evaluated unless an error comes.
void runCatchingErrors(void* data) {
  R_withCallingErrorHandler(runBody, data, keepMessageAndLeave, data);
}

SEXP runCatchingErrorsForUnwind(void* data) {
  runCatchingErrors(data);
  return R_NilValue;
}

SEXP runBodyForUnwind(void* data) { return runBody(data); }

// A top-level context stops every other jump too: a warning or message
// that an exiting handler of the R code calling the client would catch, a
// restart, an error raised while the trap itself works. The handlers of
// that R code are not seen from inside, as for a foreign client.
bool runIsolated(TrapFrame* frame) {
  IsolatedTrap isolated;
  return R_ToplevelExec(runCatchingErrors, frame);
}

// The logged trap whose body runs now (see runLoggingWarnings).
TrapFrame* loggedFrame = nullptr;

// The same, with the package's answerLoggedCondition as the one calling
// handler of conditions: it logs and muffles the body's warnings and ends
// the trap on an error, as runCatchingErrors' handler would.
// withCallingHandlers() would cost an R closure call for every trap: the
// handler is added as that function adds it (.addCondHands), to the handler
// stack of the top-level context, which drops it when the context ends.
// That stack, the handler's entry alone, is made once, by the first trap,
// and kept; every later trap makes it its context's whole stack again
// (.resetCondHands). R never writes to a calling handler's entry, so one
// entry serves every trap, nested ones too, and a trap whose body raises
// nothing costs one builtin call that allocates nothing.
void runLoggingWarnings(void* data) {
  static SEXP installStack = nullptr;
  if (installStack == nullptr) {
    SEXP classes = PROTECT(Rf_mkString("condition"));
    SEXP handlers = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(handlers, 0, callbackFunction(Callback::answerLoggedCondition));
    SEXP calling = PROTECT(Rf_ScalarLogical(TRUE));
    SEXP add = PROTECT(Rf_lang6(Rf_install(".addCondHands"), classes, handlers, R_GlobalEnv,
                                R_NilValue, calling));
    SEXP addCall = PROTECT(Rf_lang2(Rf_install(".Internal"), add));
    Rf_eval(addCall, R_BaseEnv);
    // Without classes, .addCondHands adds nothing and gives the stack as it is.
    SEXP read = PROTECT(Rf_lang6(Rf_install(".addCondHands"), R_NilValue, R_NilValue, R_NilValue,
                                 R_NilValue, calling));
    SEXP readCall = PROTECT(Rf_lang2(Rf_install(".Internal"), read));
    SEXP stack = PROTECT(Rf_eval(readCall, R_BaseEnv));
    SEXP reset = PROTECT(Rf_lang2(Rf_install(".resetCondHands"), stack));
    installStack = preservedForever(Rf_lang2(Rf_install(".Internal"), reset));
    UNPROTECT(9);
  } else {
    Rf_eval(installStack, R_BaseEnv);
  }
  loggedFrame = static_cast<TrapFrame*>(data);
  runBody(data);
}

bool runIsolatedLoggingWarnings(TrapFrame* frame) {
  IsolatedTrap isolated;
  // Restored here, also after an error's jump: nested logged traps each
  // answer for their own body.
  TrapFrame* outer = loggedFrame;
  bool finished = R_ToplevelExec(runLoggingWarnings, frame);
  loggedFrame = outer;
  return finished;
}

// The caller's handlers stay on the stack; a jump past the body is stopped
// where R_UnwindProtect would clean up, and kept in the scope unless it is
// the trap's own way out after an error.
bool runSeeingCaller(TrapFrame* frame, SEXP token, bool catchErrors, bool* stopped) {
  // The caller is in view of the body, whatever isolated it before.
  int isolatedAround = isolatedTraps;
  isolatedTraps = 0;
  std::jmp_buf past;
  if (setjmp(past) == 0) {
    R_UnwindProtect(
        catchErrors ? runCatchingErrorsForUnwind : runBodyForUnwind, frame,
        [](void* jump, Rboolean jumped) {
          if (jumped) std::longjmp(*static_cast<std::jmp_buf*>(jump), 1);
        },
        &past, token);
    isolatedTraps = isolatedAround;
    return true;
  }
  isolatedTraps = isolatedAround;
  if (!frame->failed) *stopped = true;
  return false;
}

}  // namespace

bool rCallerInView() { return isolatedTraps == 0; }

namespace {

// Continuation tokens of closed scopes, kept for the next ones: a token is
// made and kept once per depth of nesting, not per call. One whose jump was
// stopped is left to the collector instead, since the client continues that
// jump after its scope has closed. Never destroyed, so that nothing is let
// go after R has ended.
std::vector<PreservedValue>& idleTokens = *new std::vector<PreservedValue>;

PreservedValue takeToken() {
  if (idleTokens.empty()) return PreservedValue(R_MakeUnwindCont());
  PreservedValue token = std::move(idleTokens.back());
  idleTokens.pop_back();
  return token;
}

// guardUnwind's tokens, the one at index depth for the guard entered at
// that depth (R's NULL where a jump took the last one).
std::vector<PreservedValue>& guardTokens = *new std::vector<PreservedValue>;
size_t guardDepth = 0;

}  // namespace

SEXP enterUnwindGuard() {
  if (guardDepth == guardTokens.size()) guardTokens.emplace_back();
  PreservedValue& token = guardTokens[guardDepth];
  if (token.get() == R_NilValue) {
    SEXP made = PROTECT(R_MakeUnwindCont());
    token.reset(made);
    UNPROTECT(1);
  }
  ++guardDepth;
  return token.get();
}

void leaveUnwindGuard(bool jumped) {
  --guardDepth;
  if (jumped) guardTokens[guardDepth].release();
}

CallerConditions::CallerConditions(Errors errors)
    : token(takeToken()), errors(errors), outer(innermostScope) {
  innermostScope = this;
}

CallerConditions::~CallerConditions() {
  innermostScope = outer;
  if (!stopped) idleTokens.push_back(std::move(token));
}

bool runTrappedC(void (*body)(void*), void* data, std::string* message, SEXP conditionBox,
                 IsolatedWarnings warnings) {
  TrapFrame frame{body, data, false, message, conditionBox};
  CallerConditions* scope = innermostScope;
  bool finished;
  if (scope != nullptr && scope->openFrame == nullptr && !scope->stopped) {
    scope->openFrame = &frame;
    finished = runSeeingCaller(&frame, scope->token,
                               scope->errors == CallerConditions::Errors::trapped,
                               &scope->stopped);
    scope->openFrame = nullptr;
  } else if (warnings == IsolatedWarnings::logged) {
    finished = runIsolatedLoggingWarnings(&frame);
  } else {
    finished = runIsolated(&frame);
  }
  // A jump that was not an error (an interrupt, a restart, an exiting
  // handler's) has no message of its own.
  if (!finished && !frame.failed) {
    frame.failed = true;
    if (message != nullptr) message->assign("R error");
  }
  return !frame.failed;
}

// servingForeignClients()'s error handler: an error of the trap open under
// the innermost scope fails that call; any other error is declined, and
// goes on as if the handler were not there.
SEXP failServedCall(SEXP condition) {
  CallerConditions* scope = innermostScope;
  if (scope == nullptr || scope->errors != CallerConditions::Errors::servingHandler ||
      scope->openFrame == nullptr)
    return R_NilValue;
  return keepMessageAndLeave(condition, scope->openFrame);
}

extern "C" SEXP R_failServedCall(SEXP condition) { return failServedCall(condition); }

// failLoggedCall()'s work: an error ends the logged trap whose body runs.
extern "C" SEXP R_failLoggedCall(SEXP condition) {
  if (loggedFrame == nullptr) return R_NilValue;
  return keepMessageAndLeave(condition, loggedFrame);
}

extern const R_CallMethodDef trapCallMethods[] = {
    QUILL_CALL(R_failServedCall, 1),
    QUILL_CALL(R_failLoggedCall, 1),
    {nullptr, nullptr, 0},
};
