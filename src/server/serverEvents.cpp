// The entry points behind comFire(): the events a server declares, and the
// firing of one to every sink connected to it.
#include <cstring>

#include "base/oleText.h"
#include "base/trap.h"
#include "log/errorLog.h"
#include "registration.h"
#include "server/RCOMObject.h"
#include "server/serverHandles.h"

namespace {

RCOMObject* firingServer(SEXP handle) {
  RCOMObject* server = anyServerFromHandle(handle);
  if (server == nullptr) Rf_error("Expected a server handle");
  if (server->isDestroyed()) Rf_error("The server was destroyed");
  return server;
}

}  // namespace

// What the server's events are: list(names, ids, params), or NULL for a
// server that declares none.
extern "C" SEXP R_serverEvents(SEXP handle) {
  RCOMObject* server = firingServer(handle);
  const TypeDescription* description = server->typeInfo().description();
  if (description == nullptr || !description->hasEvents()) return R_NilValue;
  const std::vector<MemberDescription>& events = description->events;
  R_xlen_t n = (R_xlen_t)events.size();
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP ids = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP params = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const MemberDescription& event = events[(size_t)i];
    SET_STRING_ELT(names, i, charFromOle(event.name));
    INTEGER(ids)[i] = event.id;
    SEXP eventParams = Rf_allocVector(STRSXP, (R_xlen_t)event.parameters.size());
    SET_VECTOR_ELT(params, i, eventParams);
    for (size_t j = 0; j < event.parameters.size(); ++j)
      SET_STRING_ELT(eventParams, (R_xlen_t)j, charFromOle(event.parameters[j].name));
  }
  SEXP result = namedList({{"names", names}, {"ids", ids}, {"params", params}});
  UNPROTECT(3);
  return result;
}

// Fires event `id` (named `name`, for the log) with args, a list in the
// event's parameter order. The number of sinks that took it.
extern "C" SEXP R_fireEvent(SEXP handle, SEXP id, SEXP name, SEXP args) {
  RCOMObject* server = firingServer(handle);
  if (TYPEOF(args) != VECSXP) Rf_error("An event's arguments must be a list");
  if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1) Rf_error("An event's name must be one string");
  DISPID dispid = (DISPID)Rf_asInteger(id);
  const char* eventName = CHAR(STRING_ELT(name, 0));
  UINT n = (UINT)XLENGTH(args);
  // R's transient memory, zeroed (VT_EMPTY), so that a conversion an R
  // error cuts short leaves only what clearing frees.
  VARIANT* rgvarg = n > 0 ? (VARIANT*)R_alloc(n, sizeof(VARIANT)) : nullptr;
  if (n > 0) std::memset(rgvarg, 0, n * sizeof(VARIANT));
  auto clearAll = [&] {
    for (UINT i = 0; i < n; ++i) VariantClear(&rgvarg[i]);
  };
  // The client's order is last first.
  guardUnwind(
      [&] {
        for (UINT i = 0; i < n; ++i) convertArgumentToCOM(VECTOR_ELT(args, i), &rgvarg[n - 1 - i]);
      },
      clearAll);
  DISPPARAMS params = {rgvarg, nullptr, n, 0};
  traceLine("Firing event %s\n", eventName);
  // Held while the sinks run: one of them may let go of the server.
  server->AddRef();
  int took;
  SEXP stoppedJump;
  {
    // The R code that fires sees what the session's own sinks tell it (a
    // handler's warning); a jump of theirs towards it goes on once the
    // arguments are freed.
    CallerConditions conditions;
    took = server->events().fire(dispid, &params, eventName);
    stoppedJump = PROTECT(conditions.stoppedJump());
  }
  server->Release();
  clearAll();
  if (stoppedJump != R_NilValue) R_ContinueUnwind(stoppedJump);
  UNPROTECT(1);
  return Rf_ScalarInteger(took);
}

extern const R_CallMethodDef serverEventsCallMethods[] = {
    QUILL_CALL(R_serverEvents, 1),
    QUILL_CALL(R_fireEvent, 4),
    {nullptr, nullptr, 0},
};
