// Publishing R servers: class objects in the platform's class table, the
// per-user keys that resolve their ProgIDs and start their servers (under
// HKEY_CURRENT_USER\Software\Classes only), and live objects in the running
// object table. R's face of create/classKeys, classObject and
// classRegistration, which need no R.
#include "create/serverRegistry.h"

#include <initializer_list>

#include "client/client.h"
#include "convert/converters.h"
#include "create/classFactory.h"
#include "create/classKeys.h"
#include "create/classRegistration.h"
#include "log/errorLog.h"
#include "registration.h"
#include "server/serverProcess.h"

extern "C" SEXP R_nameBasedUuid(SEXP namespaceText, SEXP name);  // nameUuid.cpp

namespace {

std::string narrowAscii(const OleText& text) { return std::string(text.begin(), text.end()); }

// Wide text of any R string.
OleText wideFromR(SEXP charsxp) {
  BSTR wide = AsBstr(narrowFromR(charsxp));
  OleText text(wide, SysStringLen(wide));
  SysFreeString(wide);
  return text;
}

void traceDeletion(LSTATUS status, const OleText& path) {
  if (status == (LSTATUS)ERROR_SUCCESS)
    traceLine("Deleted registry key HKEY_CURRENT_USER\\Software\\Classes\\%s\n", narrowAscii(path).c_str());
}

DWORD cookieFromR(SEXP cookie) {
  double value = Rf_asReal(cookie);
  if (ISNAN(value) || value < 1 || value > 4294967295.0) Rf_error("Not a registration cookie");
  return (DWORD)value;
}

SEXP statusAndCookie(HRESULT status, DWORD cookie) {
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP cookieValue = PROTECT(Rf_ScalarReal(cookie));
  SEXP result = namedList({{"status", statusValue}, {"cookie", cookieValue}});
  UNPROTECT(2);
  return result;
}

void releaseClassFactory(SEXP handle) {
  auto* factory = static_cast<ClassObject*>(R_ExternalPtrAddr(handle));
  if (factory == nullptr) return;
  R_ClearExternalPtr(handle);
  factory->Release();
}

ClassObject* classFactoryOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("RCOMClassFactory") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Not a class object");
  return static_cast<ClassObject*>(R_ExternalPtrAddr(handle));
}

}  // namespace

SEXP foreignClassObjectTag() {
  static SEXP tag = Rf_install("QuillForeignClassObject");
  return tag;
}

OleText classNameFromR(SEXP text, const char* what) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
    Rf_error("%s must be one string", what);
  const char* narrow = CHAR(STRING_ELT(text, 0));
  OleText wide;
  for (const char* p = narrow; *p != 0; ++p) {
    if ((unsigned char)*p > 127 || *p == '\\') Rf_error("%s must be ASCII text without backslashes", what);
    wide += (OLECHAR)*p;
  }
  if (wide.empty()) Rf_error("%s must not be empty", what);
  return wide;
}

// Whether COM started this R to serve its classes: one of the arguments
// (commandArgs(trailingOnly = TRUE)) is its launch switch.
extern "C" SEXP R_startedByCom(SEXP arguments) {
  if (TYPEOF(arguments) != STRSXP) Rf_error("arguments must be text");
  for (R_xlen_t i = 0; i < XLENGTH(arguments); ++i)
    if (STRING_ELT(arguments, i) != NA_STRING && isLaunchSwitch(CHAR(STRING_ELT(arguments, i))))
      return Rf_ScalarLogical(TRUE);
  return Rf_ScalarLogical(FALSE);
}

// Registers a class object for clsid whose creations call factory; the
// class object's handle keeps a count of its own until R collects it.
// startedByCom (see R_startedByCom) decides, at the session's first
// registration, how long the session serves.
extern "C" SEXP R_registerClassObject(SEXP progid, SEXP clsidText, SEXP factory, SEXP startedByCom) {
  classNameFromR(progid, "A ProgID");
  CLSID clsid = guidFromR(clsidText);
  if (!Rf_isFunction(factory)) Rf_error("A factory must be a function");
  serverProcess::begin(Rf_asLogical(startedByCom) == TRUE);
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, Rf_install("RCOMClassFactory"), R_NilValue));
  R_RegisterCFinalizerEx(handle, releaseClassFactory, TRUE);
  ClassObject* classObject = newRClassObject(factory, CHAR(STRING_ELT(progid, 0)));
  R_SetExternalPtrAddr(handle, classObject);
  DWORD cookie = 0;
  HRESULT status = registerClass(clsid, classObject, &cookie);
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP cookieValue = PROTECT(Rf_ScalarReal(cookie));
  SEXP result = namedList({{"status", statusValue}, {"cookie", cookieValue}, {"classObject", handle}});
  UNPROTECT(3);
  return result;
}

// Registers the class object of another package, carried (with a count of
// its own) by the external pointer classObject, for clsid; it stays
// registered until revoked, whatever R does with the pointer.
extern "C" SEXP R_registerForeignClassObject(SEXP clsidText, SEXP classObject, SEXP startedByCom) {
  CLSID clsid = guidFromR(clsidText);
  if (TYPEOF(classObject) != EXTPTRSXP || R_ExternalPtrTag(classObject) != foreignClassObjectTag() ||
      R_ExternalPtrAddr(classObject) == nullptr)
    Rf_error("Not a class object of another package");
  serverProcess::begin(Rf_asLogical(startedByCom) == TRUE);
  DWORD cookie = 0;
  HRESULT status = registerClass(clsid, static_cast<IUnknown*>(R_ExternalPtrAddr(classObject)), &cookie);
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP cookieValue = PROTECT(Rf_ScalarReal(cookie));
  SEXP result =
      namedList({{"status", statusValue}, {"cookie", cookieValue}, {"classObject", classObject}});
  UNPROTECT(2);
  return result;
}

extern "C" SEXP R_revokeClassObject(SEXP cookie) {
  DWORD registration = cookieFromR(cookie);
  HRESULT status = revokeClass(registration);
  if (SUCCEEDED(status)) traceLine("Revoked class object %u\n", (unsigned)registration);
  return Rf_ScalarReal(status);
}

// How many LockServer locks the class object behind handle holds; NA for
// another package's, which keeps its own.
extern "C" SEXP R_classObjectLocks(SEXP handle) {
  if (TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrTag(handle) == foreignClassObjectTag())
    return Rf_ScalarInteger(NA_INTEGER);
  return Rf_ScalarInteger(classFactoryOf(handle)->lockCount());
}

// Writes the per-user keys of a class (create/classKeys.h): the ProgID's
// key with its CLSID subkey, the class's key with its ProgID subkey, and its
// LocalServer32 when localServer (the command line) is not "". Returns the
// first failing status, else ERROR_SUCCESS.
extern "C" SEXP R_writeClassKeys(SEXP progid, SEXP clsidText, SEXP description, SEXP localServer) {
  ClassKeys keys;
  keys.progid = classNameFromR(progid, "A ProgID");
  guidFromR(clsidText);
  keys.clsid = classNameFromR(clsidText, "A class identifier");
  for (SEXP text : {description, localServer})
    if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
      Rf_error("A description and a command line must be one string each");
  keys.description = wideFromR(STRING_ELT(description, 0));
  keys.localServer = wideFromR(STRING_ELT(localServer, 0));
  return Rf_ScalarReal(writeClassKeys(keys));
}

// Deletes both keys R_writeClassKeys wrote; the statuses of the two deletions.
extern "C" SEXP R_deleteClassKeys(SEXP progid, SEXP clsidText) {
  OleText name = classNameFromR(progid, "A ProgID");
  OleText clsid = classNameFromR(clsidText, "A class identifier");
  std::pair<LSTATUS, LSTATUS> statuses = deleteClassKeys(name, clsid);
  traceDeletion(statuses.first, name);
  traceDeletion(statuses.second, OLESTR("CLSID\\") + clsid);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(result)[0] = statuses.first;
  REAL(result)[1] = statuses.second;
  UNPROTECT(1);
  return result;
}

// The default string of HKCU\Software\Classes\path, or NULL when there is none.
extern "C" SEXP R_classesKeyValue(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1) Rf_error("A key path must be one string");
  OleText text;
  if (!readClassesValue(wideFromR(STRING_ELT(path, 0)), &text)) return R_NilValue;
  return Rf_ScalarString(mkCharNarrow(FromBstr(text.c_str())));
}

// Puts obj (a server handle or a COM reference) in the running object
// table under clsid, strongly: the table holds a count until revoked.
extern "C" SEXP R_registerActiveObject(SEXP obj, SEXP clsidText) {
  IUnknown* unknown = interfaceOf(obj);
  CLSID clsid = guidFromR(clsidText);
  DWORD cookie = 0;
  HRESULT status = publishActiveObject(unknown, clsid, &cookie);
  return statusAndCookie(status, cookie);
}

extern "C" SEXP R_revokeActiveObject(SEXP cookie) {
  DWORD registration = cookieFromR(cookie);
  HRESULT status = revokeActiveObject(registration);
  if (SUCCEEDED(status)) traceLine("Revoked running object %u\n", (unsigned)registration);
  return Rf_ScalarReal(status);
}

// Class objects and running objects still registered, and registry keys
// open, in the platform layer; NA where the platform keeps no counts.
extern "C" SEXP R_platformRegistrations() {
  PlatformRegistrationCounts counts;
  bool known = platformRegistrationCounts(&counts);
  SEXP classObjects = PROTECT(Rf_ScalarReal(known ? (double)counts.classObjects : NA_REAL));
  SEXP activeObjects = PROTECT(Rf_ScalarReal(known ? (double)counts.activeObjects : NA_REAL));
  SEXP openKeys = PROTECT(Rf_ScalarReal(known ? (double)counts.openKeys : NA_REAL));
  SEXP result =
      namedList({{"classObjects", classObjects}, {"activeObjects", activeObjects}, {"openKeys", openKeys}});
  UNPROTECT(3);
  return result;
}

extern const R_CallMethodDef serverRegistryCallMethods[] = {
    QUILL_CALL(R_startedByCom, 1),
    QUILL_CALL(R_registerClassObject, 4),
    QUILL_CALL(R_revokeClassObject, 1),
    QUILL_CALL(R_registerForeignClassObject, 3),
    QUILL_CALL(R_classObjectLocks, 1),
    QUILL_CALL(R_writeClassKeys, 4),
    QUILL_CALL(R_deleteClassKeys, 2),
    QUILL_CALL(R_classesKeyValue, 1),
    QUILL_CALL(R_registerActiveObject, 2),
    QUILL_CALL(R_revokeActiveObject, 1),
    QUILL_CALL(R_platformRegistrations, 0),
    QUILL_CALL(R_nameBasedUuid, 2),
    {nullptr, nullptr, 0},
};
