// Value conversion between OLE Automation data and R values, both ways.
#ifndef QUILL_CONVERTERS_H
#define QUILL_CONVERTERS_H

#include "RUtils.h"

// ---- strings ---------------------------------------------------------------

// A narrow copy of str in the ANSI code page, in R's transient memory, or
// null for a null str or a failed conversion. The result is marked as UTF-8
// when made into an R string with mkCharNarrow.
char* FromBstr(const OLECHAR* str);
// A new BSTR from narrow text; raises an R error when a non-empty string gives
// no character. A null str gives a null BSTR.
BSTR AsBstr(const char* str);
// As AsBstr, but answers null instead of raising an R error: for the COM
// boundary, where no R error may be raised.
BSTR narrowToBstr(const char* str);
// The narrow text of an R string in the ANSI code page.
const char* narrowFromR(SEXP charsxp);
// An R string (CHARSXP) from text FromBstr made, marked with its encoding.
SEXP mkCharNarrow(const char* text);

// ---- VARIANT to R ----------------------------------------------------------

SEXP R_convertDCOMObjectToR(VARIANT* var);
SEXP convertArrayToR(const VARIANT* var);
SEXP getArray(SAFEARRAY* arr, int dimNo, int numDims, LONG* indices);
SEXP UnList(SEXP ans);

// ---- typed numbers and VARIANT holders ---------------------------------------

SEXP numberFromVariant(VARIANT* var, VARTYPE type);
SEXP createRVariantObject(VARIANT* var, VARTYPE kind);
extern "C" void R_Variant_finalizer(SEXP s);
extern "C" SEXP R_createVariant(SEXP type);
extern "C" SEXP R_setVariant(SEXP svar, SEXP value, SEXP type);

// ---- VARIANT references ------------------------------------------------------

SEXP createVariantRef(VARIANT* var, VARTYPE baseType);
VARIANT* R_getVariantRef(SEXP ref);
extern "C" SEXP R_getDynamicVariantValue(SEXP ref);
extern "C" SEXP R_setDynamicVariantValue(SEXP ref, SEXP val);

// Collects the VARIANT references made while one client call is served and
// clears their addresses when the call ends, so that none outlives the
// client's VARIANT. Scopes nest (a method may call another server).
class CallReferenceScope {
 public:
  CallReferenceScope();
  ~CallReferenceScope();
  CallReferenceScope(const CallReferenceScope&) = delete;
  CallReferenceScope& operator=(const CallReferenceScope&) = delete;
};

// ---- R to VARIANT ------------------------------------------------------------

HRESULT R_convertRObjectToDCOM(SEXP obj, VARIANT* var);
VARTYPE getDCOMType(SEXP obj);
SAFEARRAY* createQuillArray(SEXP obj, VARIANT* var);
extern "C" SEXP R_create2DArray(SEXP obj);
HRESULT createGenericCOMObject(SEXP obj, VARIANT* var);

// The R-held VARIANT: an external pointer tagged R_VARIANT owning a heap VARIANT.
SEXP makeRHeldVariant(VARIANT* heapVariant);
// A heap VARIANT, initialised empty; raises an R error when the heap is exhausted.
VARIANT* allocHeapVariant();
void freeHeapVariant(VARIANT* v);

#endif
