// The package's init routine: registers the .Call entry points of every
// module and installs the hooks by which lower layers reach higher ones.
#include <vector>

#include "create/publicApi.h"       // for registerPublicApi
#include "log/errorLog.h"           // for initDiagnosticLog
#include "refs/referenceObjects.h"  // for R_QuillClient_init
#include "registration.h"           // for R_CallMethodDef
#include "server/serverHandles.h"   // for installServerHandleHooks

// Gathers the routine tables that the modules define separately into one list, hands that list to
// R, and then starts the parts of the library that need a loaded package. The tables are arrays of
// unknown length, so each is walked up to its closing row with a null name. Registration comes
// first, the diagnostic log next, and the client, server and public API setup last. The explicit
// extern matters: a namespace-scope const is otherwise local to its source file in C++, and the
// tables would not link.
extern const R_CallMethodDef logCallMethods[];            // log/errorLog.cpp
extern const R_CallMethodDef errorCallMethods[];          // base/COMError.cpp
extern const R_CallMethodDef platformCallMethods[];       // base/platformInfo.cpp
extern const R_CallMethodDef trapCallMethods[];           // base/trap.cpp
extern const R_CallMethodDef converterCallMethods[];      // convert/toolkit.cpp
extern const R_CallMethodDef serverCallMethods[];         // server/SFuncs.cpp
extern const R_CallMethodDef serverInfoCallMethods[];     // server/serverInfo.cpp
extern const R_CallMethodDef enumeratorCallMethods[];     // server/enumerator.cpp
extern const R_CallMethodDef serverWarningCallMethods[];  // server/serverWarnings.cpp
extern const R_CallMethodDef serverDescriptionCallMethods[]; // server/serverDescription.cpp
extern const R_CallMethodDef serverEventsCallMethods[];   // server/serverEvents.cpp
extern const R_CallMethodDef clientTypeInfoCallMethods[]; // client/clientTypeInfo.cpp
extern const R_CallMethodDef clientCallMethods[];         // client/client.cpp
extern const R_CallMethodDef dispatchCallMethods[];       // client/clientDispatch.cpp
extern const R_CallMethodDef enumerationCallMethods[];    // client/clientEnumeration.cpp
extern const R_CallMethodDef eventSinkCallMethods[];      // client/eventSink.cpp
extern const R_CallMethodDef serverRegistryCallMethods[]; // create/serverRegistry.cpp
extern const R_CallMethodDef creationCallMethods[];       // create/createByName.cpp
extern const R_CallMethodDef typeLibraryCallMethods[];    // create/typeLibraryFile.cpp

// Built only for the package's own tests (QUILL_TEST_SUPPORT=yes): the
// script-host harness, the test objects and the timing loops.
#ifdef QUILL_TEST_SUPPORT
extern const R_CallMethodDef testCallMethods[];        // testsupport/testObjects.cpp
extern const R_CallMethodDef hostBridgeCallMethods[];  // testsupport/hostBridge.cpp
extern const R_CallMethodDef hostSocketCallMethods[];  // testsupport/hostSocket.cpp
extern const R_CallMethodDef hostClassesCallMethods[]; // testsupport/hostClasses.cpp
extern const R_CallMethodDef hostEventsCallMethods[];  // testsupport/hostEvents.cpp
extern const R_CallMethodDef benchCallMethods[];       // testsupport/benchmarks.cpp
extern const R_CallMethodDef typeInfoTestCallMethods[]; // testsupport/typeInfoWalk.cpp
extern const R_CallMethodDef connectionTestCallMethods[]; // testsupport/connectionPointWalk.cpp
extern const R_CallMethodDef rawCallMethods[];         // testsupport/rawCalls.cpp
extern const R_CallMethodDef enumeratorMistakeCallMethods[]; // testsupport/enumeratorMistakes.cpp
extern const R_CallMethodDef lyingObjectCallMethods[]; // testsupport/lyingObjects.cpp
extern const R_CallMethodDef foreignDispatchCallMethods[];  // testsupport/foreignDispatch.cpp
#endif

// R finds this function by its name, R_init_ followed by the library's name, when it loads the
// library; without C linkage the mangled name would not match and nothing would be registered.
extern "C" void R_init_QuillServer(DllInfo* dll) {
  static std::vector<R_CallMethodDef> all;
  // If the routine runs again while the library stays in memory, the finished list is reused;
  // refilling it would put rows behind the terminator, where R never looks.
  if (all.empty()) {
    // A new module needs its table both declared above and named here: one that is only declared
    // compiles, but its routines stay unknown to R. The loop leaves out each table's null row, so
    // logCallMethods adds four rows from its five.
    for (const R_CallMethodDef* table :
         {logCallMethods, errorCallMethods, platformCallMethods, trapCallMethods,
          converterCallMethods, serverCallMethods, serverInfoCallMethods, enumeratorCallMethods,
          serverWarningCallMethods, clientCallMethods, dispatchCallMethods, enumerationCallMethods,
          eventSinkCallMethods,
          serverRegistryCallMethods, creationCallMethods, serverDescriptionCallMethods, serverEventsCallMethods,
          clientTypeInfoCallMethods, typeLibraryCallMethods,
#ifdef QUILL_TEST_SUPPORT
          testCallMethods, hostBridgeCallMethods, hostSocketCallMethods, hostClassesCallMethods,
          hostEventsCallMethods, benchCallMethods, foreignDispatchCallMethods, typeInfoTestCallMethods,
          connectionTestCallMethods, rawCallMethods, enumeratorMistakeCallMethods,
          lyingObjectCallMethods,
#endif
         })
      for (const R_CallMethodDef* row = table; row->name != nullptr; ++row) all.push_back(*row);
    // R too reads up to a null name, so the joined list needs one terminator of its own.
    all.push_back({nullptr, nullptr, 0});
  }
  // The null arguments stand for the .C, .Fortran and .External tables; only .Call routines are
  // registered.
  R_registerRoutines(dll, nullptr, all.data(), nullptr, nullptr);
  // Turns off the search of the library's exported symbols, so a routine missing from the list
  // can't be reached by name.
  R_useDynamicSymbols(dll, FALSE);
  // Calls must use the registered symbol objects; a routine named by a character string is
  // refused.
  R_forceSymbols(dll, TRUE);
  // Goes before the remaining steps: a log opened earlier would ignore the QuillServer.logDir
  // option and name unknown versions in its first line. R runs newer exit finalizers first, so
  // those registered after this one can still write to the journaled log.
  initDiagnosticLog();
  R_QuillClient_init(dll);
  installServerHandleHooks();
  registerPublicApi();
}
