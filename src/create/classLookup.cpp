// The R definition behind a class identifier, asked of the package's
// GetCOMClassDef under the identifier's registry text.
#include "create/classLookup.h"

#include <utility>

#include "base/callbacks.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "client/client.h"
#include "convert/converters.h"
#include "base/notices.h"
#include "server/comBoundary.h"

HRESULT lookupRClassId(const CLSID& clsid, PreservedValue* def) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text))) return S_FALSE;
  // May run where no .Call frame reclaims transient memory.
  RTransientMemory transient;
  const char* narrow = nullptr;
  // The answer is kept inside the trap: once the body has returned, R code
  // of the trap runs and may collect what only a C variable holds.
  PreservedValue found;
  bool evaluated = runTrapped([&] {
    narrow = FromBstr(text);
    SEXP argument = PROTECT(scalarString(narrow));
    found.reset(callPackage(Callback::GetCOMClassDef, {argument}));
    UNPROTECT(1);
  });
  // The identifier's text is freed before anything is said, since the
  // message's handlers may jump (only R asks, through R_lookupRClassId).
  CoTaskMemFree(text);
  if (evaluated && found != R_NilValue) {
    *def = std::move(found);
    return S_OK;
  }
  notice(NoticeKind::message, "QuillServer_message_class_lookup",
         "Couldn't find class definition for %s\n", narrow != nullptr ? narrow : "");
  return S_FALSE;
}

extern "C" SEXP R_lookupRClassId(SEXP clsidText) {
  CLSID clsid = guidFromR(clsidText);
  PreservedValue def;
  HRESULT status = lookupRClassId(clsid, &def);
  // Allocating may raise an R error, whose jump would skip def's destructor.
  SEXP found = PROTECT(def.get());
  def.release();
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP result = namedList({{"status", statusValue}, {"def", found}});
  UNPROTECT(2);
  return result;
}
