#include "client/memberIdCache.h"

#include "refs/handles.h"      // for lastingMemberIds, memberGeneration
#include "refs/ownedCounts.h"  // for pointerCompanion

namespace {

// The cache: list(names, ids, c(count, generation)), names compared by
// their CHARSXP, which R keeps one of for each text and encoding. Full, it
// starts again: a client calls few names of one object.
enum { namesSlot, idsSlot, stateSlot, slots };
const R_xlen_t capacity = 32;

SEXP newCache() {
  SEXP cache = PROTECT(Rf_allocVector(VECSXP, slots));
  SET_VECTOR_ELT(cache, namesSlot, Rf_allocVector(STRSXP, capacity));
  SET_VECTOR_ELT(cache, idsSlot, Rf_allocVector(INTSXP, capacity));
  SEXP state = Rf_allocVector(INTSXP, 2);
  SET_VECTOR_ELT(cache, stateSlot, state);
  INTEGER(state)[0] = 0;
  INTEGER(state)[1] = (int)memberGeneration();
  UNPROTECT(1);
  return cache;
}

// ptr's cache, R's NULL when it has none of the current generation.
SEXP currentCache(SEXP ptr) {
  SEXP cache = pointerCompanion(ptr);
  if (TYPEOF(cache) != VECSXP) return R_NilValue;
  if (INTEGER(VECTOR_ELT(cache, stateSlot))[1] != (int)memberGeneration()) return R_NilValue;
  return cache;
}

}  // namespace

DISPID keptMemberId(SEXP ptr, SEXP name) {
  SEXP cache = currentCache(ptr);
  if (cache == R_NilValue) return DISPID_UNKNOWN;
  SEXP names = VECTOR_ELT(cache, namesSlot);
  int count = INTEGER(VECTOR_ELT(cache, stateSlot))[0];
  for (int i = 0; i < count; ++i)
    if (STRING_ELT(names, i) == name) return INTEGER(VECTOR_ELT(cache, idsSlot))[i];
  return DISPID_UNKNOWN;
}

void keepMemberId(SEXP ptr, IDispatch* dispatch, SEXP name, DISPID id) {
  if (id == DISPID_UNKNOWN || !lastingMemberIds(dispatch)) return;
  SEXP cache = currentCache(ptr);
  if (cache == R_NilValue || INTEGER(VECTOR_ELT(cache, stateSlot))[0] == capacity) {
    cache = PROTECT(newCache());
    setPointerCompanion(ptr, cache);
    UNPROTECT(1);
  }
  int* count = &INTEGER(VECTOR_ELT(cache, stateSlot))[0];
  SET_STRING_ELT(VECTOR_ELT(cache, namesSlot), *count, name);
  INTEGER(VECTOR_ELT(cache, idsSlot))[*count] = id;
  ++*count;
}
