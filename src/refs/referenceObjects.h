// COM reference objects: the R objects that carry COM interface pointers.
#ifndef QUILL_REFERENCEOBJECTS_H
#define QUILL_REFERENCEOBJECTS_H

#include "base/RUtils.h"       // for SEXP and the platform types
#include "refs/ownedCounts.h"  // for derefQuillPointer

extern SEXP R_IUnknownSym;
extern SEXP R_IDispatchSym;
extern SEXP R_ITypeLibSym;

extern "C" void R_QuillClient_init(DllInfo* info);

// R NULL for a null ref; otherwise a reference object of class `tag` that
// owns the one reference count the caller has already taken.
SEXP R_createRCOMUnknownObject(void* ref, const char* tag);
SEXP createCOMReferenceObject(SEXP ptr, const char* tag);
SEXP R_createRTypeLib(void* ref);
void* getQuillReference(SEXP obj);
void* derefRIDispatch(SEXP obj);
// True for the external pointer of a "COMIDispatch" or "COMUnknown" object.
bool isReferencePointer(SEXP ptr);
// The "ref" slot of a reference object; an R error when it holds an
// external pointer of another kind.
SEXP referencePointer(SEXP obj);
void registerCOMObject(void* ref, int reg);
void callGC();
void clearQuillObject(SEXP s);
extern "C" void R_typelib_finalizer(SEXP obj);

#endif
