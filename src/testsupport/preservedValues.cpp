// Handles on the list of kept R values, made and let go from R (test
// support, internal): a keeper holds one handle for each of a list's
// elements, until R lets go of one or collects the keeper.
#include <utility>
#include <vector>

#include "base/preserved.h"
#include "registration.h"

namespace {

using Keeper = std::vector<PreservedValue>;

// Run when R collects the keeper, or at R's end: lets go of what remains.
void freeKeeper(SEXP handle) {
  delete static_cast<Keeper*>(R_ExternalPtrAddr(handle));
  R_ClearExternalPtr(handle);
}

PreservedValue& handleAt(SEXP keeper, SEXP index) {
  Keeper* handles = static_cast<Keeper*>(R_ExternalPtrAddr(keeper));
  int at = Rf_asInteger(index);
  if (handles == nullptr || at < 1 || at > (int)handles->size()) Rf_error("No such kept value");
  return (*handles)[at - 1];
}

}  // namespace

// A keeper of each element of values, R's NULL included.
extern "C" SEXP R_testKeepValues(SEXP values) {
  if (TYPEOF(values) != VECSXP) Rf_error("Values to keep come in a list");
  SEXP keeper = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(keeper, freeKeeper, TRUE);
  Keeper* handles = new Keeper;
  R_SetExternalPtrAddr(keeper, handles);
  handles->resize(XLENGTH(values));
  for (R_xlen_t i = 0; i < XLENGTH(values); ++i) (*handles)[i].reset(VECTOR_ELT(values, i));
  UNPROTECT(1);
  return keeper;
}

// The value the index-th handle keeps (from 1); R's NULL once let go.
extern "C" SEXP R_testKeptValue(SEXP keeper, SEXP index) { return handleAt(keeper, index).get(); }

// Lets the index-th handle's value go.
extern "C" SEXP R_testLetGo(SEXP keeper, SEXP index) {
  handleAt(keeper, index).release();
  return R_NilValue;
}

// Moves the from-th handle's value into the to-th, which lets its own go.
extern "C" SEXP R_testMoveKept(SEXP keeper, SEXP from, SEXP to) {
  PreservedValue& source = handleAt(keeper, from);
  handleAt(keeper, to) = std::move(source);
  return R_NilValue;
}

extern const R_CallMethodDef preservedTestCallMethods[] = {
    QUILL_CALL(R_testKeepValues, 1),
    QUILL_CALL(R_testKeptValue, 2),
    QUILL_CALL(R_testLetGo, 2),
    QUILL_CALL(R_testMoveKept, 3),
    {nullptr, nullptr, 0},
};
