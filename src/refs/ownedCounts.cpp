#include "refs/ownedCounts.h"

#include <climits>

namespace {

// The tally lives in the pointer's protected value, so that every R object
// sharing the pointer sees the same one.
int* tallyOf(SEXP ptr) {
  SEXP tally = R_ExternalPtrProtected(ptr);
  if (TYPEOF(tally) != INTSXP || XLENGTH(tally) != 1) return nullptr;
  return INTEGER(tally);
}

// The companion is an attribute of the tally, which no R code sees.
SEXP companionSymbol() {
  static SEXP symbol = Rf_install("QuillServer.companion");
  return symbol;
}

}  // namespace

SEXP pointerCompanion(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP || tallyOf(ptr) == nullptr) return R_NilValue;
  return Rf_getAttrib(R_ExternalPtrProtected(ptr), companionSymbol());
}

void setPointerCompanion(SEXP ptr, SEXP value) {
  if (TYPEOF(ptr) == EXTPTRSXP && tallyOf(ptr) != nullptr)
    Rf_setAttrib(R_ExternalPtrProtected(ptr), companionSymbol(), value);
}

bool gaveBackEveryCount(SEXP ptr) {
  int* tally = TYPEOF(ptr) == EXTPTRSXP ? tallyOf(ptr) : nullptr;
  return tally != nullptr && *tally == 0;
}

const char* deadPointerProblem(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP || R_ExternalPtrAddr(ptr) != nullptr) return nullptr;
  // A pointer saved with a workspace comes back with its tally but without
  // its address; one whose counts were all given back has none left.
  if (gaveBackEveryCount(ptr))
    return "was released: comRelease() gave back its last count, so it reaches no object";
  if (tallyOf(ptr) == nullptr) return "holds no COM interface: the package did not make it";
  return "is not valid: it comes from an earlier R session (a saved workspace), and COM objects "
         "do not outlive the session that made them";
}

void* derefQuillPointer(SEXP el) {
  if (TYPEOF(el) != EXTPTRSXP || el == R_NilValue)
    Rf_error("Looking at a COM object that does not have an external pointer in the ref slot");
  void* address = R_ExternalPtrAddr(el);
  if (address == nullptr) Rf_error("The object %s", deadPointerProblem(el));
  return address;
}

SEXP makeCountingPointer(IUnknown* unknown, SEXP tag) {
  SEXP tally = PROTECT(Rf_ScalarInteger(1));
  SEXP ptr = PROTECT(R_MakeExternalPtr(unknown, tag, tally));
  R_RegisterCFinalizerEx(ptr, Quill_finalizer, TRUE);
  UNPROTECT(2);
  return ptr;
}

int ownedCounts(SEXP ptr) {
  int* tally = tallyOf(ptr);
  return tally == nullptr || R_ExternalPtrAddr(ptr) == nullptr ? 0 : *tally;
}

ULONG addOwnedCount(SEXP ptr) {
  IUnknown* unknown = static_cast<IUnknown*>(derefQuillPointer(ptr));
  int* tally = tallyOf(ptr);
  if (tally == nullptr) Rf_error("This reference keeps no tally of its counts");
  if (*tally == INT_MAX) Rf_error("This reference owns too many counts already");
  ++*tally;
  return unknown->AddRef();
}

ULONG releaseOwnedCount(SEXP ptr) {
  int* tally = tallyOf(ptr);
  if (tally == nullptr || *tally <= 0)
    Rf_error("Every count of this reference was given back already: not a second release");
  IUnknown* unknown = static_cast<IUnknown*>(derefQuillPointer(ptr));
  // Counted down first, the address cleared after: a destroy hook that runs
  // inside this Release still reaches its own server through the handle,
  // and cannot give the same count back again.
  --*tally;
  ULONG count = unknown->Release();
  if (*tally == 0) R_ClearExternalPtr(ptr);
  return count;
}

void releaseOwnedCounts(SEXP ptr) {
  IUnknown* unknown = static_cast<IUnknown*>(R_ExternalPtrAddr(ptr));
  int* tally = tallyOf(ptr);
  if (unknown == nullptr || tally == nullptr) return;
  int owned = *tally;
  *tally = 0;
  for (int i = 0; i < owned; ++i) unknown->Release();
  if (*tally == 0) R_ClearExternalPtr(ptr);
}

extern "C" void Quill_finalizer(SEXP s) { releaseOwnedCounts(s); }
