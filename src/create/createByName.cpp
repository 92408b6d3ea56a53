// The R client's creation by name: a ProgID or braced CLSID resolved by the
// platform, then a new object from the class table or the live one from the
// running object table; and the wait that lets clients of other processes
// be answered.
#include <chrono>
#include <cstdio>

#include "base/COMError.h"
#include "base/trap.h"
#include "convert/converters.h"
#include "create/classRegistration.h"
#include "create/messageLoop.h"
#include "create/serverRegistry.h"
#include "log/errorLog.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"
#include "server/serverHandles.h"
#include "server/serverProcess.h"

namespace {

// The class a ProgID or a braced CLSID text names. A client may call out
// from either apartment.
HRESULT resolveClass(SEXP what, CLSID* clsid) {
  OleText name = classNameFromR(what, "A ProgID or class identifier");
  HRESULT apartment = enterApartment();
  if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) return apartment;
  return name[0] == OLESTR('{') ? CLSIDFromString(name.c_str(), clsid) : CLSIDFromProgID(name.c_str(), clsid);
}

// The description of the error information a failed call published, or NULL.
SEXP publishedDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return R_NilValue;
  BSTR description = nullptr;
  info->GetDescription(&description);
  info->Release();
  if (description == nullptr) return R_NilValue;
  SEXP text = R_NilValue;
  guardUnwind([&] { text = Rf_ScalarString(mkCharNarrow(FromBstr(description))); },
              [&] { SysFreeString(description); });
  SysFreeString(description);
  return text;
}

// list(status, description, ref): ref the "COMIDispatch" reference owning
// the count in `dispatch` (NULL on failure), description the failure's
// published text (or NULL). A success that handed back no interface, from
// `call`, is the failure E_POINTER.
SEXP creationAnswer(HRESULT status, IDispatch* dispatch, const char* call) {
  if (SUCCEEDED(status) && dispatch == nullptr) {
    char text[128];
    snprintf(text, sizeof text, "%s returned no interface", call);
    SEXP description = PROTECT(Rf_mkString(text));
    SEXP statusValue = PROTECT(Rf_ScalarReal(E_POINTER));
    SEXP result = namedList({{"status", statusValue}, {"description", description}, {"ref", R_NilValue}});
    UNPROTECT(2);
    return result;
  }
  SEXP description = PROTECT(FAILED(status) ? publishedDescription() : R_NilValue);
  SEXP ref = R_NilValue;
  if (dispatch != nullptr)
    guardUnwind([&] { ref = R_createRCOMUnknownObject(dispatch, "COMIDispatch"); }, [&] { dispatch->Release(); });
  PROTECT(ref);
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP result = namedList({{"status", statusValue}, {"description", description}, {"ref", ref}});
  UNPROTECT(3);
  return result;
}

}  // namespace

extern "C" SEXP R_comCreate(SEXP what) {
  CLSID clsid;
  HRESULT status = resolveClass(what, &clsid);
  void* dispatch = nullptr;
  if (SUCCEEDED(status)) status = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, &dispatch);
  return creationAnswer(status, SUCCEEDED(status) ? static_cast<IDispatch*>(dispatch) : nullptr,
                        "CoCreateInstance");
}

extern "C" SEXP R_comGetActive(SEXP what) {
  CLSID clsid;
  HRESULT status = resolveClass(what, &clsid);
  IUnknown* unknown = nullptr;
  if (SUCCEEDED(status)) status = GetActiveObject(clsid, nullptr, &unknown);
  if (SUCCEEDED(status) && unknown == nullptr)
    return creationAnswer(status, nullptr, "GetActiveObject");
  void* dispatch = nullptr;
  if (SUCCEEDED(status)) {
    status = unknown->QueryInterface(IID_IDispatch, &dispatch);
    unknown->Release();
  }
  return creationAnswer(status, SUCCEEDED(status) ? static_cast<IDispatch*>(dispatch) : nullptr,
                        "QueryInterface");
}

// Serves `seconds` (Inf: until interrupted), checking R's interrupts: the
// thread's messages are pumped meanwhile, which is how calls from other
// processes reach the apartment's objects (create/messageLoop.h). In an R
// that COM started, the classes registered so far are opened to clients
// first, and serving ends early once the last client has let go (TRUE),
// or when no client has come within `clientTimeout` seconds, which the
// log says (FALSE); else FALSE.
extern "C" SEXP R_comServe(SEXP seconds, SEXP clientTimeout) {
  double limit = Rf_asReal(seconds);
  if (ISNAN(limit) || limit < 0) Rf_error("seconds must be a number of seconds, 0 or more");
  double waitForClient = Rf_asReal(clientTimeout);
  if (ISNAN(waitForClient) || waitForClient <= 0) Rf_error("clientTimeout must be a number of seconds, more than 0");
  HRESULT apartment = enterApartment();
  if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) COMError(apartment);
  if (serverProcess::startedByCom()) resumeClasses();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const int sliceMs = 50;
  for (;;) {
    if (serverProcess::finished()) return Rf_ScalarLogical(TRUE);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed >= limit) break;
    if (serverProcess::startedByCom() && !serverProcess::clientCame() && elapsed >= waitForClient) {
      traceFailure("Started by COM, no client came within %g seconds: serving ends\n", waitForClient);
      break;
    }
    double left = (limit - elapsed) * 1000;
    waitForMessages((DWORD)(left < sliceMs ? left : sliceMs));
    SEXP stoppedJump;
    {
      // The calls answered here see the handlers of comServe()'s caller,
      // and their warnings reach the log through servingForeignClients().
      CallerConditions conditions(CallerConditions::Errors::servingHandler);
      dispatchMessages();
      stoppedJump = PROTECT(conditions.stoppedJump());
    }
    if (stoppedJump != R_NilValue) R_ContinueUnwind(stoppedJump);
    UNPROTECT(1);
    R_CheckUserInterrupt();
  }
  return Rf_ScalarLogical(FALSE);
}

extern const R_CallMethodDef creationCallMethods[] = {
    QUILL_CALL(R_comCreate, 1),
    QUILL_CALL(R_comGetActive, 1),
    QUILL_CALL(R_comServe, 2),
    {nullptr, nullptr, 0},
};
