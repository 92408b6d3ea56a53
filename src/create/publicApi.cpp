/*
 * Exchanges raw COM interface pointers with other packages' C code. One entry point turns a
 * pointer into an R reference object, another gets the pointer back from an object, and the third
 * wraps a class factory in a tagged external pointer and hands it to an R callback. Bad arguments
 * leave as R errors.
 */
#include "create/publicApi.h"

#include "base/callbacks.h"
#include "client/client.h"
#include "create/serverRegistry.h"  // for foreignClassObjectTag
#include "refs/ownedCounts.h"        // for deadPointerProblem
#include "refs/referenceObjects.h"   // for the reference objects

namespace {

SEXP wrapInterface(void* unknown, int dispatch) {
  return R_createRCOMUnknownObject(unknown, dispatch != 0 ? "COMIDispatch" : "COMUnknown");
}

void* interfaceOfObject(SEXP obj) {
  if (const char* problem = deadPointerProblem(countingPointerOf(obj)))
    Rf_error("The object %s", problem);
  return interfaceOf(obj);
}

void releaseForeignClassObject(SEXP handle) {
  auto* classObject = static_cast<IUnknown*>(R_ExternalPtrAddr(handle));
  if (classObject == nullptr) return;
  // Cleared before Release, so a second run finds null and the count is given back once.
  R_ClearExternalPtr(handle);
  classObject->Release();
}

SEXP registerClassObject(const char* progid, void* classFactory, const char* clsid,
                         const char* description) {
  if (progid == nullptr || classFactory == nullptr)
    Rf_error("A class object is registered under a ProgID");
  // The pointer exists, with its count and finalizer, before the factory's
  // count is taken, so that nothing after can strand it.
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, foreignClassObjectTag(), R_NilValue));
  R_RegisterCFinalizerEx(handle, releaseForeignClassObject, TRUE);
  SEXP progidText = PROTECT(Rf_mkString(progid));
  SEXP clsidText = PROTECT(clsid == nullptr ? R_NilValue : Rf_mkString(clsid));
  SEXP descriptionText = PROTECT(Rf_mkString(description == nullptr ? progid : description));
  // Nothing between taking the count and storing the address allocates in R. If the callback then
  // raises an error, the finalizer still gives the count back.
  static_cast<IUnknown*>(classFactory)->AddRef();
  R_SetExternalPtrAddr(handle, classFactory);
  SEXP registration =
      callPackage(Callback::registerForeignClassObject, {progidText, handle, clsidText, descriptionText});
  UNPROTECT(4);
  return registration;
}

}  // namespace

void registerPublicApi() {
  // The cast drops the signature, so callers must cast back to exactly the declared one.
  R_RegisterCCallable("QuillServer", "QuillServer_wrapInterface", (DL_FUNC)wrapInterface);
  R_RegisterCCallable("QuillServer", "QuillServer_interfaceOf", (DL_FUNC)interfaceOfObject);
  R_RegisterCCallable("QuillServer", "QuillServer_registerClassObject", (DL_FUNC)registerClassObject);
}
