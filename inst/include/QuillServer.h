/* QuillServer's C interface for other packages.
 *
 * A package that obtains COM interface pointers of its own (from a library
 * it wraps, say) hands them to QuillServer's R code as reference objects,
 * reads the pointer back from a reference or a server handle, and
 * registers class objects that are not R's under a ProgID, so that clients
 * create their objects by name as they create R servers.
 *
 * Use: `LinkingTo: QuillServer` and `Imports: QuillServer` in the
 * DESCRIPTION file (the package must be loaded before these are called:
 * import something from its namespace), then `#include <QuillServer.h>`.
 * Each function looks its entry point up with R_GetCCallable() on first
 * use. Interface pointers are passed as `void*`: an `IUnknown*` (or an
 * `IDispatch*`, which is one), so that this header needs no platform
 * header. Every function runs on the thread that runs R and may raise an R
 * error (call them where R's own API may be called).
 */
#ifndef QUILLSERVER_API_H
#define QUILLSERVER_API_H

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A reference object for `unknown`: a "COMIDispatch" when `dispatch` is
 * nonzero (then `unknown` must be an IDispatch pointer), else a
 * "COMUnknown". It takes over one count that the caller holds on the
 * interface (an AddRef the caller made, or the one a creation returned) and
 * gives it back when R collects it or comRelease() releases it. A null
 * pointer gives R's NULL. */
static inline SEXP QuillServer_wrapInterface(void* unknown, int dispatch) {
  static SEXP (*entry)(void*, int) = NULL;
  if (entry == NULL)
    entry = (SEXP(*)(void*, int))R_GetCCallable("QuillServer", "QuillServer_wrapInterface");
  return entry(unknown, dispatch);
}

/* The interface pointer behind a reference object or a server handle,
 * borrowed: no count is added, so it is valid while `obj` holds one. An R
 * error for anything else, and for an object released or restored from a
 * saved session. */
static inline void* QuillServer_interfaceOf(SEXP obj) {
  static void* (*entry)(SEXP) = NULL;
  if (entry == NULL) entry = (void* (*)(SEXP))R_GetCCallable("QuillServer", "QuillServer_interfaceOf");
  return entry(obj);
}

/* Registers `classFactory` (an IClassFactory pointer) as the class object
 * of `progid`, as registerServer() registers an R factory's: with the
 * platform's class table and the per-user keys; `clsid` is the class
 * identifier in braced text form, or NULL for the name-based one
 * registerServer() gives; `description` NULL for the ProgID. The class
 * object gets counts of its own while registered; unregisterServer(progid)
 * or R's exit revokes it. Returns the "COMServerRegistration" object. */
static inline SEXP QuillServer_registerClassObject(const char* progid, void* classFactory,
                                                   const char* clsid, const char* description) {
  static SEXP (*entry)(const char*, void*, const char*, const char*) = NULL;
  if (entry == NULL)
    entry = (SEXP(*)(const char*, void*, const char*, const char*))R_GetCCallable(
        "QuillServer", "QuillServer_registerClassObject");
  return entry(progid, classFactory, clsid, description);
}

#ifdef __cplusplus
}
#endif

#endif
