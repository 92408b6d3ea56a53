/*
 * Wraps COM interfaces in R reference objects and gets the interface pointers back out. An
 * interface first becomes an external pointer that owns a count, then a callback into the
 * package's R code builds the object around it; the way back reads the "ref" slot and dereferences
 * it. Type libraries get a pointer without a tally. R_QuillClient_init has to run first, because
 * the tag symbols are null until then.
 */
#include "refs/referenceObjects.h"

#include <cstdio>

#include "base/callbacks.h"
#include "base/notices.h"
#include "refs/ownedCounts.h" // for makeCountingPointer

SEXP R_IUnknownSym = nullptr;
SEXP R_IDispatchSym = nullptr;
SEXP R_ITypeLibSym = nullptr;

extern "C" void R_QuillClient_init(DllInfo*) {
  R_IUnknownSym = Rf_install("COMIUnknown");
  R_IDispatchSym = Rf_install("COMIDispatch");
  R_ITypeLibSym = Rf_install("ITypeLib");
}

// The caller's count on ref passes to the new pointer, whose tally starts at 1 without an AddRef,
// so the caller must not release it afterwards. A null ref gives R's NULL.
SEXP R_createRCOMUnknownObject(void* ref, const char* tag) {
  if (ref == nullptr) return R_NilValue;
  SEXP ptr = PROTECT(makeCountingPointer(static_cast<IUnknown*>(ref), Rf_install(tag)));
  SEXP result = createCOMReferenceObject(ptr, tag);
  UNPROTECT(1);
  return result;
}

SEXP createCOMReferenceObject(SEXP ptr, const char* tag) {
  SEXP className = PROTECT(Rf_mkString(tag));
  SEXP result = callPackage(Callback::createCOMReference, {ptr, className});
  UNPROTECT(1);
  return result;
}

SEXP R_createRTypeLib(void* ref) {
  SEXP ptr = PROTECT(R_MakeExternalPtr(ref, R_ITypeLibSym, R_ITypeLibSym));
  R_RegisterCFinalizer(ptr, R_typelib_finalizer);
  SEXP klass = PROTECT(R_do_MAKE_CLASS("ITypeLib"));
  SEXP instance = PROTECT(Rf_duplicate(R_do_new_object(klass)));
  R_do_slot_assign(instance, Rf_install("ref"), ptr);
  UNPROTECT(3);
  return instance;
}

void* getQuillReference(SEXP obj) { return derefQuillPointer(R_do_slot(obj, Rf_install("ref"))); }

void* derefRIDispatch(SEXP obj) { return derefQuillPointer(referencePointer(obj)); }

bool isReferencePointer(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP) return false;
  SEXP tag = R_ExternalPtrTag(ptr);
  static SEXP unknownTag = Rf_install("COMUnknown");
  return tag == R_IDispatchSym || tag == unknownTag;
}

// The result can still have a null address or be no external pointer at all; derefQuillPointer
// raises the error for both.
SEXP referencePointer(SEXP obj) {
  SEXP ptr = R_do_slot(obj, Rf_install("ref"));
  // Checked before anything uses the address: a "ref" slot can be given any
  // external pointer from R (a VARIANT's, a server handle). A null one gets
  // the dereferencing's own message.
  if (TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrAddr(ptr) != nullptr && !isReferencePointer(ptr))
    Rf_error("The ref slot does not hold a COM interface: it was not made by the package");
  return ptr;
}

// The key is the address printed as text, so the same ref gives the same key each time; any
// nonzero reg, such as 5, is passed as TRUE.
void registerCOMObject(void* ref, int reg) {
  char key[100];
  snprintf(key, sizeof key, "%p", ref);
  SEXP keyValue = PROTECT(Rf_mkString(key));
  SEXP flag = PROTECT(Rf_ScalarLogical(reg != 0));
  callPackage(Callback::comRegistry, {keyValue, flag});
  UNPROTECT(2);
}

void callGC() {
  callPackage(Callback::gcAll, {});
}

// No Release happens here, and a counting pointer cleared this way gives nothing back later, since
// releaseOwnedCounts returns at a null address.
void clearQuillObject(SEXP s) {
  notice(NoticeKind::message, "QuillServer_message_reference", "Clearing the Quill object\n");
  R_ClearExternalPtr(s);
}

extern "C" void R_typelib_finalizer(SEXP obj) { R_ClearExternalPtr(obj); }
