// The entry points through which R code makes and inspects server objects.
#include <cstdio>
#include <string>

#include "registration.h"
#include "server/RCOMObject.h"
#include "server/comObjectDispatch.h"
#include "server/serverHandles.h"

namespace {

// Invoke and name-lookup functions, or a member table that stands for both.
bool isDefinitionList(SEXP def) {
  if (TYPEOF(def) != VECSXP || XLENGTH(def) < 2) return false;
  bool functions = Rf_isFunction(VECTOR_ELT(def, 0)) && Rf_isFunction(VECTOR_ELT(def, 1));
  if (!functions && memberTableOf(def) == nullptr) return false;
  return XLENGTH(def) == 2 || VECTOR_ELT(def, 2) == R_NilValue ||
         Rf_isFunction(VECTOR_ELT(def, 2));
}

void checkDefinitionList(SEXP def) {
  if (!isDefinitionList(def))
    Rf_error(
        "A server definition must be a list of an invoke function, a name-lookup function and "
        "an optional destroy function");
}

RCOMObject* _getRCOMSObjectRef(SEXP ref) { return serverFromHandle(ref, "RCOMSObject"); }

}  // namespace

extern "C" SEXP R_RCOMSObject(SEXP def) {
  checkDefinitionList(def);
  return makeServerHandle(new RCOMSObject(def), "RCOMSObject");
}

extern "C" SEXP R_RCOMSObjectGetDef(SEXP ref) { return _getRCOMSObjectRef(ref)->R_getObject(); }

extern "C" SEXP R_RCOMSObjectSetDef(SEXP ref, SEXP def) {
  RCOMObject* server = _getRCOMSObjectRef(ref);
  checkDefinitionList(def);
  noteMembersChanged();
  return server->R_setObject(def);
}

// Any server kind answers; the handle may also sit in an object's "ref" slot.
extern "C" SEXP R_getNativeQuillClass(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP && IS_S4_OBJECT(ref) && R_has_slot(ref, Rf_install("ref")))
    ref = R_do_slot(ref, Rf_install("ref"));
  RCOMObject* server = anyServerFromHandle(ref);
  if (server == nullptr) Rf_error("Not a server handle");
  return Rf_mkString(server->getClassName());
}

extern "C" SEXP R_RCOMEnvironmentObject(SEXP def) {
  char message[4096] = "";
  RCOMEnvironmentObject* server = nullptr;
  {
    std::string failure;
    server = new RCOMEnvironmentObject(def, &failure);
    if (!failure.empty()) {
      snprintf(message, sizeof message, "%s", failure.c_str());
      server->Release();
      server = nullptr;
    }
  }
  // Raised once nothing of C++ is left to free.
  if (server == nullptr) Rf_error("%s", message);
  SEXP handle = PROTECT(makeServerHandle(server, "RCOMEnvironmentObject"));
  Rf_setAttrib(handle, R_ClassSymbol, Rf_mkString("RCOMEnvironmentServer"));
  UNPROTECT(1);
  return handle;
}

// A server that calls the R functions of these names, looked up at each call.
extern "C" SEXP R_RCOMFunctionsObject(SEXP names) {
  if (TYPEOF(names) != STRSXP) Rf_error("Function names must be a character vector");
  return makeServerHandle(new RCOMFunctionsObject(names), "RCOMFunctionsObject");
}

// A server that calls the generic functions of these names with object as
// their first argument.
extern "C" SEXP R_RCOMS4Object(SEXP object, SEXP genericNames) {
  if (TYPEOF(genericNames) != STRSXP) Rf_error("Generic function names must be a character vector");
  return makeServerHandle(new RCOMS4Object(genericNames, object), "RCOMS4Object");
}

// Names a server of any kind: the source of the errors its clients see.
extern "C" SEXP R_setServerName(SEXP handle, SEXP name) {
  RCOMObject* server = anyServerFromHandle(handle);
  if (server == nullptr) Rf_error("Expected a server handle");
  if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1 || STRING_ELT(name, 0) == NA_STRING ||
      CHAR(STRING_ELT(name, 0))[0] == '\0')
    Rf_error("A server's name must be one non-empty string");
  server->setSourceName(narrowFromR(STRING_ELT(name, 0)));
  return handle;
}

extern const R_CallMethodDef serverCallMethods[] = {
    QUILL_CALL(R_RCOMSObject, 1),
    QUILL_CALL(R_RCOMSObjectGetDef, 1),
    QUILL_CALL(R_RCOMSObjectSetDef, 2),
    QUILL_CALL(R_getNativeQuillClass, 1),
    QUILL_CALL(R_RCOMEnvironmentObject, 1),
    QUILL_CALL(R_RCOMFunctionsObject, 1),
    QUILL_CALL(R_RCOMS4Object, 2),
    QUILL_CALL(R_setServerName, 2),
    {nullptr, nullptr, 0},
};
