// External pointers that own COM counts on the interface at their address:
// server handles and the "ref" of reference objects. Each keeps a tally of
// the counts it owns, so that R code adds and gives back counts one at a
// time and can never give back one it does not own; whatever is left goes
// back when R collects the pointer, or when R exits.
#ifndef QUILL_OWNEDCOUNTS_H
#define QUILL_OWNEDCOUNTS_H

#include "base/RUtils.h"

// The address of an external pointer; an R error for anything else and for
// a null address (a pointer whose counts were given back, or one restored
// from a saved session).
void* derefQuillPointer(SEXP el);

// Why a counting pointer with a null address reaches no object, as the end
// of a sentence about it ("was released: ..."); null for a live pointer or
// anything that is not an external pointer.
const char* deadPointerProblem(SEXP ptr);

// True once every count ptr owned was given back.
bool gaveBackEveryCount(SEXP ptr);

// A new external pointer tagged tag that takes over one count the caller
// holds on unknown.
SEXP makeCountingPointer(IUnknown* unknown, SEXP tag);

// The counts ptr owns; 0 for a pointer that keeps no tally.
int ownedCounts(SEXP ptr);

// AddRef through ptr, kept in its tally; answers what AddRef answered.
ULONG addOwnedCount(SEXP ptr);

// Gives one of ptr's counts back and answers what Release answered; the
// last one clears ptr's address. An R error when ptr owns none.
ULONG releaseOwnedCount(SEXP ptr);

// Gives every count ptr owns back and clears its address.
void releaseOwnedCounts(SEXP ptr);

// A value that lives as long as ptr and is shared by every R object that
// shares it (the client keeps the identifiers of member names there); R's
// NULL until one is set, and for a pointer that keeps no tally, where
// setting one does nothing.
SEXP pointerCompanion(SEXP ptr);
void setPointerCompanion(SEXP ptr, SEXP value);

// The finalizer of every counting pointer: releaseOwnedCounts.
extern "C" void Quill_finalizer(SEXP s);

#endif
