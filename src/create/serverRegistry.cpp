// Publishing R servers: class objects in the platform's class table, the
// per-user keys that resolve their ProgIDs (under
// HKEY_CURRENT_USER\Software\Classes only), and live objects in the running
// object table.
#include "create/serverRegistry.h"

#include "client/client.h"
#include "convert/converters.h"
#include "create/classFactory.h"
#include "log/errorLog.h"
#include "registration.h"

extern "C" SEXP R_nameBasedUuid(SEXP namespaceText, SEXP name);  // nameUuid.cpp

namespace {

const OLECHAR kClassesKey[] = OLESTR("Software\\Classes\\");

std::string narrowAscii(const OleString& text) { return std::string(text.begin(), text.end()); }

}  // namespace

LSTATUS writeClassesDefault(const OleString& path, const char* text) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, (kClassesKey + path).c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (status != (LSTATUS)ERROR_SUCCESS) return status;
  BSTR wide = narrowToBstr(text);
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide),
                          (DWORD)((SysStringLen(wide) + 1) * sizeof(OLECHAR)));
  SysFreeString(wide);
  RegCloseKey(key);
  return status;
}

LSTATUS deleteClassesTree(const OleString& path) {
  LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, (kClassesKey + path).c_str());
  if (status == (LSTATUS)ERROR_SUCCESS)
    traceLine("Deleted registry key HKEY_CURRENT_USER\\Software\\Classes\\%s\n", narrowAscii(path).c_str());
  return status;
}

namespace {

DWORD cookieFromR(SEXP cookie) {
  double value = Rf_asReal(cookie);
  if (ISNAN(value) || value < 1 || value > 4294967295.0) Rf_error("Not a registration cookie");
  return (DWORD)value;
}

SEXP statusAndCookie(HRESULT status, DWORD cookie) {
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP cookieValue = PROTECT(Rf_ScalarReal(cookie));
  SEXP result = R_namedList({{"status", statusValue}, {"cookie", cookieValue}});
  UNPROTECT(2);
  return result;
}

void releaseClassFactory(SEXP handle) {
  auto* factory = static_cast<RCOMClassFactory*>(R_ExternalPtrAddr(handle));
  if (factory == nullptr) return;
  R_ClearExternalPtr(handle);
  factory->Release();
}

RCOMClassFactory* classFactoryOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("RCOMClassFactory") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Not a class object");
  return static_cast<RCOMClassFactory*>(R_ExternalPtrAddr(handle));
}

}  // namespace

void ensureApartment() {
#ifdef _WIN32
  static bool entered = false;
  if (!entered) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    entered = true;
  }
#endif
}

OleString classNameFromR(SEXP text, const char* what) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
    Rf_error("%s must be one string", what);
  const char* narrow = CHAR(STRING_ELT(text, 0));
  OleString wide;
  for (const char* p = narrow; *p != 0; ++p) {
    if ((unsigned char)*p > 127 || *p == '\\') Rf_error("%s must be ASCII text without backslashes", what);
    wide += (OLECHAR)*p;
  }
  if (wide.empty()) Rf_error("%s must not be empty", what);
  return wide;
}

// Registers a class object for clsid whose creations call factory; the
// class object's handle keeps a count of its own until R collects it.
extern "C" SEXP R_registerClassObject(SEXP progid, SEXP clsidText, SEXP factory) {
  classNameFromR(progid, "A ProgID");
  CLSID clsid = guidFromR(clsidText);
  if (!Rf_isFunction(factory)) Rf_error("A factory must be a function");
  ensureApartment();
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, Rf_install("RCOMClassFactory"), R_NilValue));
  R_RegisterCFinalizerEx(handle, releaseClassFactory, TRUE);
  auto* classObject = new RCOMClassFactory(factory, CHAR(STRING_ELT(progid, 0)));
  R_SetExternalPtrAddr(handle, classObject);
  DWORD cookie = 0;
  HRESULT status = CoRegisterClassObject(clsid, classObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP cookieValue = PROTECT(Rf_ScalarReal(cookie));
  SEXP result = R_namedList({{"status", statusValue}, {"cookie", cookieValue}, {"classObject", handle}});
  UNPROTECT(3);
  return result;
}

extern "C" SEXP R_revokeClassObject(SEXP cookie) {
  DWORD registration = cookieFromR(cookie);
  HRESULT status = CoRevokeClassObject(registration);
  if (SUCCEEDED(status)) traceLine("Revoked class object %u\n", (unsigned)registration);
  return Rf_ScalarReal(status);
}

// How many LockServer locks the class object behind handle holds.
extern "C" SEXP R_classObjectLocks(SEXP handle) { return Rf_ScalarInteger(classFactoryOf(handle)->lockCount()); }

// Writes the per-user keys of a class: the ProgID's key (with its CLSID
// subkey) and the class's key (with its ProgID subkey). Returns the first
// failing status, else ERROR_SUCCESS.
extern "C" SEXP R_writeClassKeys(SEXP progid, SEXP clsidText, SEXP description) {
  OleString name = classNameFromR(progid, "A ProgID");
  guidFromR(clsidText);
  OleString clsid = classNameFromR(clsidText, "A class identifier");
  if (TYPEOF(description) != STRSXP || XLENGTH(description) != 1 || STRING_ELT(description, 0) == NA_STRING)
    Rf_error("A description must be one string");
  const char* text = narrowFromR(STRING_ELT(description, 0));
  const char* clsidNarrow = CHAR(STRING_ELT(clsidText, 0));
  const char* progidNarrow = CHAR(STRING_ELT(progid, 0));
  ensureApartment();
  LSTATUS status = (LSTATUS)ERROR_SUCCESS;
  const std::pair<OleString, const char*> values[] = {
      {name, text},
      {name + OLESTR("\\CLSID"), clsidNarrow},
      {OLESTR("CLSID\\") + clsid, text},
      {OLESTR("CLSID\\") + clsid + OLESTR("\\ProgID"), progidNarrow},
  };
  for (const auto& value : values) {
    status = writeClassesDefault(value.first, value.second);
    if (status != (LSTATUS)ERROR_SUCCESS) break;
  }
  return Rf_ScalarReal(status);
}

// Deletes both keys R_writeClassKeys wrote; the statuses of the two deletions.
extern "C" SEXP R_deleteClassKeys(SEXP progid, SEXP clsidText) {
  OleString name = classNameFromR(progid, "A ProgID");
  OleString clsid = classNameFromR(clsidText, "A class identifier");
  SEXP result = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(result)[0] = deleteClassesTree(name);
  REAL(result)[1] = deleteClassesTree(OLESTR("CLSID\\") + clsid);
  UNPROTECT(1);
  return result;
}

// The default string of HKCU\Software\Classes\path, or NULL when there is none.
extern "C" SEXP R_classesKeyValue(SEXP path) {
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1) Rf_error("A key path must be one string");
  BSTR wide = AsBstr(CHAR(STRING_ELT(path, 0)));
  OleString full = OleString(kClassesKey) + OleString(wide, SysStringLen(wide));
  SysFreeString(wide);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, KEY_QUERY_VALUE, &key) != (LSTATUS)ERROR_SUCCESS)
    return R_NilValue;
  DWORD type = 0, size = 0;
  OleString text;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == (LSTATUS)ERROR_SUCCESS && type == REG_SZ) {
    text.assign(size / sizeof(OLECHAR) + 1, OLESTR('\0'));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(&text[0]), &size) !=
        (LSTATUS)ERROR_SUCCESS)
      type = REG_NONE;
  }
  RegCloseKey(key);
  if (type != REG_SZ) return R_NilValue;
  return Rf_ScalarString(mkCharNarrow(FromBstr(text.c_str())));
}

// Puts obj (a server handle or a COM reference) in the running object
// table under clsid, strongly: the table holds a count until revoked.
extern "C" SEXP R_registerActiveObject(SEXP obj, SEXP clsidText) {
  IUnknown* unknown = interfaceOf(obj);
  CLSID clsid = guidFromR(clsidText);
  ensureApartment();
  DWORD cookie = 0;
  HRESULT status = RegisterActiveObject(unknown, clsid, ACTIVEOBJECT_STRONG, &cookie);
  return statusAndCookie(status, cookie);
}

extern "C" SEXP R_revokeActiveObject(SEXP cookie) {
  DWORD registration = cookieFromR(cookie);
  HRESULT status = RevokeActiveObject(registration, nullptr);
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
      R_namedList({{"classObjects", classObjects}, {"activeObjects", activeObjects}, {"openKeys", openKeys}});
  UNPROTECT(3);
  return result;
}

extern const R_CallMethodDef serverRegistryCallMethods[] = {
    QUILL_CALL(R_registerClassObject, 3),
    QUILL_CALL(R_revokeClassObject, 1),
    QUILL_CALL(R_classObjectLocks, 1),
    QUILL_CALL(R_writeClassKeys, 3),
    QUILL_CALL(R_deleteClassKeys, 2),
    QUILL_CALL(R_classesKeyValue, 1),
    QUILL_CALL(R_registerActiveObject, 2),
    QUILL_CALL(R_revokeActiveObject, 1),
    QUILL_CALL(R_platformRegistrations, 0),
    QUILL_CALL(R_nameBasedUuid, 2),
    {nullptr, nullptr, 0},
};
