#include "serverHandles.h"

#include "ownedCounts.h"

namespace {
const char* const serverClassNames[] = {"RCOMSObject", "RCOMEnvironmentObject",
                                        "RCOMFunctionsObject", "RCOMS4Object"};

// The class name of a server handle's tag, or null.
const char* handleClassName(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) return nullptr;
  SEXP tag = R_ExternalPtrTag(ref);
  for (const char* className : serverClassNames)
    if (tag == Rf_install(className)) return className;
  return nullptr;
}

// The handle's object, with the handle's own messages for a wrong or dead one.
RCOMObject* handleAddress(SEXP ref, const char* className) {
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("%s must be an externalptr object in R", className);
  if (R_ExternalPtrTag(ref) != Rf_install(className))
    Rf_error("Incorrect type of externalptr passed as an %s", className);
  void* address = R_ExternalPtrAddr(ref);
  if (address == nullptr) Rf_error("Null value passed as %s reference", className);
  return static_cast<RCOMObject*>(static_cast<IUnknown*>(address));
}

}  // namespace

SEXP makeServerHandle(RCOMObject* server, const char* className) {
  return makeCountingPointer(static_cast<IDispatch*>(server), Rf_install(className));
}

bool isServerHandle(SEXP ref) { return handleClassName(ref) != nullptr; }

RCOMObject* serverFromHandle(SEXP ref, const char* className) {
  if (TYPEOF(ref) != EXTPTRSXP) ref = R_do_slot(ref, Rf_install("ref"));
  RCOMObject* server = handleAddress(ref, className);
  if (server->isDestroyed()) Rf_error("the server was destroyed");
  return server;
}

RCOMObject* anyServerFromHandle(SEXP ref) {
  const char* className = handleClassName(ref);
  return className == nullptr ? nullptr : handleAddress(ref, className);
}
