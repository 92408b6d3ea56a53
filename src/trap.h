// The two places where an R error meets C++: a trap at the COM boundary, so
// that no R error unwinds into a COM client, and a guard for C++ frames that
// own platform resources, so that they are freed when an R error passes.
#ifndef QUILL_TRAP_H
#define QUILL_TRAP_H

#include <string>
#include <type_traits>

#define R_NO_REMAP
#include <Rinternals.h>

// Runs body(data) with R errors and interrupts caught, and with no other
// jump (a condition an outer exiting handler takes, a restart) leaving it:
// the body runs as at R's top level, without the handlers of the R code
// around. Returns true when the body finished; otherwise false, with the
// condition's message ("R error" for any other jump) in *message (when
// message is not null), and the condition itself in element 0 of
// conditionBox (when it is a list the caller protects; R NULL for a jump
// without one).
bool runTrappedC(void (*body)(void*), void* data, std::string* message, SEXP conditionBox);

template <class Body>
bool runTrapped(Body&& body, std::string* message = nullptr, SEXP conditionBox = nullptr) {
  using BodyType = std::remove_reference_t<Body>;
  return runTrappedC([](void* data) { (*static_cast<BodyType*>(data))(); }, &body, message,
                     conditionBox);
}

// Runs body(); if an R error unwinds through it, onUnwind() runs first and
// the unwind then goes on. Neither function may throw a C++ exception.
template <class Body, class OnUnwind>
void guardUnwind(Body&& body, OnUnwind&& onUnwind) {
  struct Frame {
    std::remove_reference_t<Body>* body;
    std::remove_reference_t<OnUnwind>* onUnwind;
  } frame{&body, &onUnwind};
  R_UnwindProtect(
      [](void* data) -> SEXP {
        (*static_cast<Frame*>(data)->body)();
        return R_NilValue;
      },
      &frame,
      [](void* data, Rboolean jump) {
        if (jump) (*static_cast<Frame*>(data)->onUnwind)();
      },
      &frame, nullptr);
}

#endif
