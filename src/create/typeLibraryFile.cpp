// Type library files of registered classes, for clients that bind early: the
// file, written from what a prototype of the class says of its type, and
// its per-user registration under HKEY_CURRENT_USER\Software\Classes\TypeLib.
#include <cstdio>
#include <string>

#include "base/strings.h"
#include "client/client.h"
#include "client/clientTypeInfo.h"
#include "create/classKeys.h"
#include "create/serverRegistry.h"
#include "create/typeLibraryBuilder.h"
#include "create/typeLibraryFile.h"
#include "log/errorLog.h"
#include "log/logFileSystem.h"  // for the folder's checks and the rename over the library's name
#include "registration.h"

namespace {

// The narrow text of a single string; raises an R error for anything else.
const char* singleString(SEXP text, const char* what) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
    Rf_error("%s must be one string", what);
  return narrowFromR(STRING_ELT(text, 0));
}

// UTF-16 of narrow text, without R (empty when it cannot be converted).
OleText wideText(const char* narrow) {
  BSTR wide = narrowToBstr(narrow);
  OleText value(wide != nullptr ? wide : OLESTR(""), wide != nullptr ? SysStringLen(wide) : 0);
  SysFreeString(wide);
  return value;
}

}  // namespace

HRESULT describeLibrary(IUnknown* prototype, const GUID& clsid, const GUID& libid, const OleText& libraryName,
                        TypeDescription* out) {
  IDispatch* dispatch = nullptr;
  HRESULT hr = prototype->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  hr = readDispatchType(dispatch, out);
  dispatch->Release();
  if (hr == S_FALSE) return TYPE_E_ELEMENTNOTFOUND;  // it describes no type
  if (FAILED(hr)) return hr;
  out->classId = clsid;
  out->libraryId = libid;
  out->libraryName = libraryName;
  out->className = out->name + OleText(OLESTR("Class"));
  return S_OK;
}

namespace {

// The platform's word for the library's pointer size, the key of its file.
const OLECHAR* platformKey() { return sizeof(void*) == 8 ? OLESTR("win64") : OLESTR("win32"); }

// Writes the library at a temporary name beside `path`, this user's own new
// file, and renames it over `path`: whatever is at that name, a link
// included, is replaced and never written through.
HRESULT writeLibraryFile(const TypeDescription& description, const std::string& path, const char** step) {
  std::string temporary = path + "." + std::to_string(logos::processId()) + ".tmp";
  logos::File reserved;
  std::string why;
  if (!logos::openLog(temporary, &reserved, &why)) {
    *step = "making a temporary file beside it";
    return TYPE_E_IOERROR;
  }
  logos::closeFile(&reserved);
  HRESULT hr = writeTypeLibrary(description, wideText(temporary.c_str()).c_str(), step);
  if (SUCCEEDED(hr) && !logos::renameReplacing(temporary, path)) {
    *step = "renaming the written file to its name";
    hr = TYPE_E_IOERROR;
  }
  if (FAILED(hr)) std::remove(temporary.c_str());
  return hr;
}

}  // namespace

// Makes the folder of the type libraries (closed to other users when made)
// and says why it may not hold them, or "" when it may.
extern "C" SEXP R_makeTypeLibraryFolder(SEXP folder) {
  const char* path = singleString(folder, "A type library folder");
  char refusal[256];  // on the stack: the R string below may fail with an R error
  {
    std::string why = logos::makeFolders(path) ? logos::folderRefusal(path) : "it cannot be made";
    std::snprintf(refusal, sizeof refusal, "%s", why.c_str());
  }
  return Rf_mkString(refusal);
}

// Writes, at path, the library libid of the class clsid: the dispatch
// interface prototype's type information describes, as the interface
// typeName in the library libraryName, and the class that names it its
// default. list(status, step): the failing call's name when status fails.
extern "C" SEXP R_writeTypeLibrary(SEXP prototype, SEXP path, SEXP clsidText, SEXP libidText,
                                   SEXP libraryName) {
  IUnknown* unknown = interfaceOf(prototype);
  GUID clsid = guidFromR(clsidText);
  GUID libid = guidFromR(libidText);
  const char* pathText = singleString(path, "A type library path");
  const char* libraryText = singleString(libraryName, "A library name");
  const char* step = "reading the prototype's type information";
  HRESULT hr;
  {
    // No R error may pass here: C++ objects own memory and counts.
    OleText library = wideText(libraryText);
    auto* description = new TypeDescription();
    hr = describeLibrary(unknown, clsid, libid, library, description);
    if (hr == S_OK) hr = writeLibraryFile(*description, pathText, &step);
    delete description;
  }
  if (SUCCEEDED(hr)) traceLine("Wrote type library %s\n", CHAR(STRING_ELT(path, 0)));
  SEXP status = PROTECT(Rf_ScalarReal(hr));
  SEXP failedStep = PROTECT(Rf_mkString(SUCCEEDED(hr) ? "" : step));
  SEXP result = namedList({{"status", status}, {"step", failedStep}});
  UNPROTECT(2);
  return result;
}

// The per-user registration of library libid, version 1.0: its name, its
// file for this pointer size, FLAGS and HELPDIR, and the class's TypeLib
// key. The first failing status, else ERROR_SUCCESS.
extern "C" SEXP R_writeTypeLibraryKeys(SEXP libidText, SEXP clsidText, SEXP path, SEXP folder,
                                       SEXP description) {
  guidFromR(libidText);
  guidFromR(clsidText);
  const char* file = singleString(path, "A type library path");
  const char* helpFolder = singleString(folder, "A help folder");
  const char* text = singleString(description, "A description");
  // Braced GUIDs, checked above: these raise no R error.
  OleText libid = classNameFromR(libidText, "A library identifier");
  OleText clsid = classNameFromR(clsidText, "A class identifier");
  OleText version = OLESTR("TypeLib\\") + libid + OLESTR("\\1.0");
  const std::pair<OleText, OleText> values[] = {
      {version, wideText(text)},
      {version + OLESTR("\\0\\") + platformKey(), wideText(file)},
      {version + OLESTR("\\FLAGS"), OLESTR("0")},
      {version + OLESTR("\\HELPDIR"), wideText(helpFolder)},
      {OLESTR("CLSID\\") + clsid + OLESTR("\\TypeLib"), libid},
  };
  LSTATUS status = (LSTATUS)ERROR_SUCCESS;
  for (const auto& value : values) {
    status = writeClassesValue(value.first, value.second);
    if (status != (LSTATUS)ERROR_SUCCESS) break;
  }
  return Rf_ScalarReal(status);
}

// Deletes the library's keys (the class's go with its CLSID key).
extern "C" SEXP R_deleteTypeLibraryKeys(SEXP libidText) {
  OleText libid = classNameFromR(libidText, "A library identifier");
  return Rf_ScalarReal(deleteClassesTree(OLESTR("TypeLib\\") + libid));
}

extern const R_CallMethodDef typeLibraryCallMethods[] = {
    QUILL_CALL(R_makeTypeLibraryFolder, 1),
    QUILL_CALL(R_writeTypeLibrary, 5),
    QUILL_CALL(R_writeTypeLibraryKeys, 5),
    QUILL_CALL(R_deleteTypeLibraryKeys, 1),
    {nullptr, nullptr, 0},
};
