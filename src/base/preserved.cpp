#include "base/preserved.h"

namespace {

// The list: a head and a tail cell, never let go, with the kept values'
// cells between them. A cell's CAR is the cell before it, its CDR the one
// after, its TAG the value; R reaches every cell through the CDRs.
SEXP listHead() {
  static SEXP head = nullptr;
  if (head == nullptr) {
    SEXP made = PROTECT(Rf_cons(R_NilValue, Rf_cons(R_NilValue, R_NilValue)));
    SETCAR(CDR(made), made);
    R_PreserveObject(made);
    UNPROTECT(1);
    head = made;
  }
  return head;
}

SEXP insertCell(SEXP value) {
  PROTECT(value);
  SEXP head = listHead();
  SEXP cell = Rf_cons(head, CDR(head));
  SET_TAG(cell, value);
  SETCAR(CDR(head), cell);
  SETCDR(head, cell);
  UNPROTECT(1);
  return cell;
}

void removeCell(SEXP cell) {
  SEXP before = CAR(cell);
  SEXP after = CDR(cell);
  SETCDR(before, after);
  SETCAR(after, before);
}

}  // namespace

PreservedValue::PreservedValue(SEXP value) { reset(value); }

PreservedValue::PreservedValue(PreservedValue&& other) noexcept
    : m_value(other.m_value), m_cell(other.m_cell) {
  other.m_value = R_NilValue;
  other.m_cell = nullptr;
}

PreservedValue& PreservedValue::operator=(PreservedValue&& other) noexcept {
  if (this != &other) {
    release();
    m_value = other.m_value;
    m_cell = other.m_cell;
    other.m_value = R_NilValue;
    other.m_cell = nullptr;
  }
  return *this;
}

void PreservedValue::reset(SEXP value) {
  SEXP cell = value == R_NilValue ? nullptr : insertCell(value);
  release();
  m_value = value;
  m_cell = cell;
}

void PreservedValue::release() {
  if (m_cell != nullptr) removeCell(m_cell);
  m_value = R_NilValue;
  m_cell = nullptr;
}

SEXP preservedForever(SEXP value) {
  insertCell(value);
  return value;
}
