// The two places where an R error meets C++: a trap at the COM boundary, so
// that no R error unwinds into a COM client, and a guard for C++ frames that
// own platform resources, so that they are freed when an R error passes.
#ifndef QUILL_TRAP_H
#define QUILL_TRAP_H

#include <string>
#include <type_traits>

#include "base/RUtils.h"  // for R, after the platform types
#include "base/preserved.h"  // for PreservedValue

// Runs body(data) with R errors and interrupts caught, and with no other
// jump (a condition an outer exiting handler takes, a restart) leaving it.
// Returns true when the body finished; otherwise false, with the
// condition's message ("R error" for any other jump) in *message (when
// message is not null), and the condition itself in element 0 of
// conditionBox (when it is a list the caller protects; R NULL for a jump
// without one). When nothing fails it evaluates no R code, except the
// handler that IsolatedWarnings::logged needs.
//
// The body runs as at R's top level, without the handlers of the R code
// around, except in the first trap entered under a CallerConditions scope.
// Where no R caller is in view, a warning raised by the body is left to R
// (deferred: printed at R's next top level), or, for R code that answers a
// client, written to the diagnostic log (logged), the one place where the
// server's owner can see it.
enum class IsolatedWarnings { deferred, logged };
bool runTrappedC(void (*body)(void*), void* data, std::string* message, SEXP conditionBox,
                 IsolatedWarnings warnings);

template <class Body>
bool runTrapped(Body&& body, std::string* message = nullptr, SEXP conditionBox = nullptr,
                IsolatedWarnings warnings = IsolatedWarnings::deferred) {
  using BodyType = std::remove_reference_t<Body>;
  return runTrappedC([](void* data) { (*static_cast<BodyType*>(data))(); }, &body, message,
                     conditionBox, warnings);
}

// Open while the package's own client makes one COM call from R code, or
// while R serves foreign clients inside servingForeignClients() (whose
// handler writes their warnings to the log). The first trap entered under
// it lets the trapped R code see the caller's condition handlers, so that a
// warning or message of server code reaches the caller's
// withCallingHandlers() and suppressWarnings() as it is raised.
// A jump towards the caller (an exiting handler taking the condition, a
// restart, an interrupt) is still stopped at the trap, and kept: once the
// call has returned and freed what it holds, the client continues it with
// R_ContinueUnwind(stoppedJump()). Open and close it around the COM call
// alone, where no R error can pass.
class CallerConditions {
 public:
  // Who catches the R errors of the trap that sees the caller: the trap
  // itself, or servingForeignClients()'s error handler, which the R code
  // around must have established, so that a call pays for no handler of
  // its own.
  enum class Errors { trapped, servingHandler };
  explicit CallerConditions(Errors errors = Errors::trapped);
  ~CallerConditions();
  CallerConditions(const CallerConditions&) = delete;
  CallerConditions& operator=(const CallerConditions&) = delete;

  // The jump a trap stopped, R's NULL when none; protect it before the
  // scope closes.
  SEXP stoppedJump() const { return stopped ? token.get() : R_NilValue; }
  // The R error that ended the trap that saw the caller (the called
  // server's own R code failing), R's NULL when none; protect it before
  // the scope closes.
  SEXP failedCondition() const { return failure.get(); }

 private:
  friend bool runTrappedC(void (*)(void*), void*, std::string*, SEXP, IsolatedWarnings);
  friend SEXP failServedCall(SEXP);
  friend SEXP keepMessageAndLeave(SEXP, void*);
  PreservedValue token;
  PreservedValue failure;
  Errors errors;
  void* openFrame = nullptr;  // the trap that sees the caller, while it runs
  bool stopped = false;
  CallerConditions* outer;
};

// True unless an isolated trap (one that hides the handlers of the R code
// around, as for a foreign client's call) runs the code asking: whether R
// code that called the library can be told of something by a condition.
bool rCallerInView();

// The continuation token of the guard entered now, one kept for each depth
// of nesting (R would make one, a jump buffer, for every call given none);
// making one may raise an R error. Left when the guard's cleanup ends; a
// token a jump went through is let go then (R continues the jump from it
// at once), since it holds the jump's value.
SEXP enterUnwindGuard();
void leaveUnwindGuard(bool jumped);

// Runs body(); if an R error unwinds through it, onUnwind() runs first and
// the unwind then goes on. Neither function may throw a C++ exception.
template <class Body, class OnUnwind>
void guardUnwind(Body&& body, OnUnwind&& onUnwind) {
  struct Frame {
    std::remove_reference_t<Body>* body;
    std::remove_reference_t<OnUnwind>* onUnwind;
  } frame{&body, &onUnwind};
  SEXP token = enterUnwindGuard();
  R_UnwindProtect(
      [](void* data) -> SEXP {
        (*static_cast<Frame*>(data)->body)();
        return R_NilValue;
      },
      &frame,
      [](void* data, Rboolean jump) {
        // Left after onUnwind(), so that a guard inside it takes a token of
        // its own, not the one R continues the jump with.
        if (jump) (*static_cast<Frame*>(data)->onUnwind)();
        leaveUnwindGuard(jump);
      },
      &frame, token);
}

#endif
