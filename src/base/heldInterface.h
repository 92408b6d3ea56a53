// One count on a COM interface, given back when the holder goes: for code
// that reads through several interfaces and may stop at any step.
#ifndef QUILL_HELDINTERFACE_H
#define QUILL_HELDINTERFACE_H

#include "platform/platform.h"

template <class Interface>
class Held {
 public:
  Held() = default;
  // Takes over a count the caller holds.
  explicit Held(Interface* owned) : pointer(owned) {}
  ~Held() { reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Where a call that hands out a count stores it.
  Interface** out() { return &pointer; }
  void** outVoid() { return reinterpret_cast<void**>(&pointer); }
  // Gives the count back, and holds owned (a count the caller had) instead.
  void reset(Interface* owned = nullptr) {
    if (pointer != nullptr) pointer->Release();
    pointer = owned;
  }
  // The pointer with its count, for the caller to keep.
  Interface* release() {
    Interface* kept = pointer;
    pointer = nullptr;
    return kept;
  }
  Interface* operator->() const { return pointer; }
  Interface* get() const { return pointer; }

 private:
  Interface* pointer = nullptr;
};

#endif
