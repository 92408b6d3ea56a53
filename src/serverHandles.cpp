/*
 * Wraps servers in external pointers that are checked by tag first, then by address. R keeps one
 * symbol per name, so comparing tags as pointers settles the class. Clearing the address leaves
 * the tag in place.
 */
#include "serverHandles.h"

#include <cstring>

namespace {
const char* const serverClassNames[] = {"RCOMSObject", "RCOMEnvironmentObject",
                                        "RCOMFunctionsObject", "RCOMS4Object"};
}

SEXP makeServerHandle(RCOMObject* server, const char* className) {
  SEXP tag = Rf_install(className);
  SEXP handle = PROTECT(R_MakeExternalPtr(server, tag, tag));
  // The handle is still protected here, so a garbage collection during the call cannot free it.
  server->attachHandle(handle);
  UNPROTECT(1);
  return handle;
}

RCOMObject* serverFromHandle(SEXP ref, const char* className) {
  if (TYPEOF(ref) != EXTPTRSXP) ref = R_do_slot(ref, Rf_install("ref"));
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("%s must be an externalptr object in R", className);
  if (R_ExternalPtrTag(ref) != Rf_install(className))
    Rf_error("Incorrect type of externalptr passed as an %s", className);
  void* address = R_ExternalPtrAddr(ref);
  if (address == nullptr) Rf_error("Null value passed as %s reference", className);
  return static_cast<RCOMObject*>(address);
}

bool isServerHandle(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) return false;
  SEXP tag = R_ExternalPtrTag(ref);
  for (const char* className : serverClassNames)
    if (tag == Rf_install(className)) return true;
  return false;
}

RCOMObject* anyServerFromHandle(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) return nullptr;
  SEXP tag = R_ExternalPtrTag(ref);
  // After a match only the address check can fail: a cleared handle raises an R error instead of
  // giving null.
  for (const char* className : serverClassNames)
    if (tag == Rf_install(className)) return serverFromHandle(ref, className);
  return nullptr;
}
