// R values kept alive from C++. Each kept value has a cell on one doubly
// linked list whose head R keeps, so that keeping and letting go cost the
// same however many values are kept (R's own precious list is searched at
// every release).
#ifndef QUILL_PRESERVED_H
#define QUILL_PRESERVED_H

#include "base/RUtils.h"  // for R, after the platform types

// Keeps one R value alive while it lives; moving it hands the value on.
// R's NULL needs no keeping and takes no cell.
class PreservedValue {
 public:
  PreservedValue() = default;
  // Allocates the value's cell: may raise an R error, keeping nothing then.
  explicit PreservedValue(SEXP value);
  PreservedValue(PreservedValue&& other) noexcept;
  PreservedValue& operator=(PreservedValue&& other) noexcept;
  PreservedValue(const PreservedValue&) = delete;
  PreservedValue& operator=(const PreservedValue&) = delete;
  // Allocates nothing: safe in a finalizer and where no R error may come.
  ~PreservedValue() { release(); }

  // Keeps value in place of the value kept now, which is let go once the
  // new one is kept (an R error on the way leaves the old one kept).
  void reset(SEXP value);
  // Lets the value go; R's NULL is kept afterwards.
  void release();

  SEXP get() const { return m_value; }
  operator SEXP() const { return m_value; }

 private:
  SEXP m_value = R_NilValue;
  SEXP m_cell = nullptr;  // null for R's NULL
};

// Keeps value for the rest of the session and returns it: for values made
// once and cached in a static. Allocates: may raise an R error.
SEXP preservedForever(SEXP value);

#endif
