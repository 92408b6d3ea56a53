/*
 * Makes and recognises R handles for the package's own servers, and turns them back into IDispatch
 * pointers. The tag alone decides whether an external pointer is a handle; the address is read
 * only after that, and a null one raises an R error. Questions about a server's state go through
 * two function pointers that start out null, and each question has a fixed answer for that case.
 */
#include "refs/handles.h"

#include "refs/ownedCounts.h"  // for makeCountingPointer

namespace {
const char* const serverClassNames[] = {"RCOMSObject", "RCOMEnvironmentObject",
                                        "RCOMFunctionsObject", "RCOMS4Object"};

bool (*destroyedServerTest)(IDispatch*) = nullptr;
bool (*changingMembersTest)(IDispatch*) = nullptr;
unsigned generation = 0;

// The class name of a server handle's tag, or null.
const char* handleClassName(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) return nullptr;
  // Installed once: every client call and every argument asks, and
  // installing hashes and compares the name each time.
  static const SEXP tags[] = {Rf_install(serverClassNames[0]), Rf_install(serverClassNames[1]),
                              Rf_install(serverClassNames[2]), Rf_install(serverClassNames[3])};
  static_assert(sizeof tags / sizeof tags[0] == sizeof serverClassNames / sizeof serverClassNames[0],
                "one tag for each server class");
  // R keeps one symbol per name, so comparing pointers is enough to compare tags.
  SEXP tag = R_ExternalPtrTag(ref);
  for (size_t i = 0; i < sizeof tags / sizeof tags[0]; ++i)
    if (tag == tags[i]) return serverClassNames[i];
  return nullptr;
}

// The server of a handle.
IDispatch* taggedAddress(SEXP ref) {
  void* address = R_ExternalPtrAddr(ref);
  if (address == nullptr) Rf_error("The server %s", deadPointerProblem(ref));
  // The address was stored as an IUnknown*, so the void* has to become that type again before the
  // downcast.
  return static_cast<IDispatch*>(static_cast<IUnknown*>(address));
}

// The handle's server, with the handle's own messages for a wrong or dead one.
IDispatch* handleAddress(SEXP ref, const char* className) {
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("Expected a server handle");
  if (R_ExternalPtrTag(ref) != Rf_install(className))
    Rf_error("The handle is not one of a server of that kind");
  return taggedAddress(ref);
}

}  // namespace

SEXP makeHandle(IDispatch* server, const char* className) {
  return makeCountingPointer(server, Rf_install(className));
}

bool isServerHandle(SEXP ref) { return handleClassName(ref) != nullptr; }

IDispatch* handleServerOfClass(SEXP ref, const char* className) {
  // Anything but an external pointer is taken for an object with a "ref" slot; handleAddress then
  // checks what the slot held.
  if (TYPEOF(ref) != EXTPTRSXP) ref = R_do_slot(ref, Rf_install("ref"));
  IDispatch* server = handleAddress(ref, className);
  if (isDestroyedServer(server)) Rf_error("the server was destroyed");
  return server;
}

// Unlike handleServerOfClass, this neither looks into a "ref" slot nor asks whether the server was
// destroyed.
IDispatch* handleServer(SEXP ref) {
  const char* className = handleClassName(ref);
  return className == nullptr ? nullptr : taggedAddress(ref);
}

// Until a test is installed, no server counts as destroyed.
bool isDestroyedServer(IDispatch* server) {
  return destroyedServerTest != nullptr && destroyedServerTest(server);
}

void setDestroyedServerTest(bool (*isDestroyed)(IDispatch* server)) {
  destroyedServerTest = isDestroyed;
}

bool lastingMemberIds(IDispatch* dispatch) {
  return changingMembersTest == nullptr || !changingMembersTest(dispatch);
}

unsigned memberGeneration() { return generation; }

// The number wraps to 0 after the largest unsigned value, so compare a kept one for equality, not
// order.
void noteMembersChanged() { ++generation; }

void setChangingMembersTest(bool (*membersMayChange)(IDispatch* server)) {
  changingMembersTest = membersMayChange;
}
