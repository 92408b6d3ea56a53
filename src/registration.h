// Each module lists the .Call entry points it defines in a table ending with
// a null row; the package's init routine registers all of them.
#ifndef QUILL_REGISTRATION_H
#define QUILL_REGISTRATION_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#define QUILL_CALL(name, n) {#name, (DL_FUNC)&name, n}

extern const R_CallMethodDef serverCallMethods[];     // SFuncs.cpp
extern const R_CallMethodDef serverInfoCallMethods[]; // serverInfo.cpp
extern const R_CallMethodDef clientCallMethods[];     // client.cpp
extern const R_CallMethodDef dispatchCallMethods[];   // clientDispatch.cpp
extern const R_CallMethodDef converterCallMethods[];  // toolkit.cpp
extern const R_CallMethodDef errorCallMethods[];      // COMError.cpp
extern const R_CallMethodDef platformCallMethods[];   // platformInfo.cpp
extern const R_CallMethodDef testCallMethods[];       // testObjects.cpp
extern const R_CallMethodDef hostBridgeCallMethods[]; // hostBridge.cpp
extern const R_CallMethodDef hostSocketCallMethods[]; // hostSocket.cpp
extern const R_CallMethodDef hostClassesCallMethods[]; // hostClasses.cpp
extern const R_CallMethodDef enumeratorCallMethods[];   // enumerator.cpp
extern const R_CallMethodDef enumerationCallMethods[];  // clientEnumeration.cpp
extern const R_CallMethodDef logCallMethods[];        // errorLog.cpp
extern const R_CallMethodDef benchCallMethods[];      // benchmarks.cpp
extern const R_CallMethodDef serverRegistryCallMethods[];  // serverRegistry.cpp
extern const R_CallMethodDef creationCallMethods[];        // createByName.cpp
extern const R_CallMethodDef trapCallMethods[];            // trap.cpp
extern const R_CallMethodDef serverWarningCallMethods[];   // serverWarnings.cpp

#endif
