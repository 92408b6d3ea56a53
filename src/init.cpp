#include <vector>

#include "RUtils.h"
#include "registration.h"

extern "C" void R_init_QuillServer(DllInfo* dll) {
  static std::vector<R_CallMethodDef> all;
  if (all.empty()) {
    for (const R_CallMethodDef* table :
         {serverCallMethods, serverInfoCallMethods, clientCallMethods, dispatchCallMethods, converterCallMethods,
          errorCallMethods, platformCallMethods, testCallMethods, hostBridgeCallMethods,
          hostSocketCallMethods, hostClassesCallMethods, enumeratorCallMethods, enumerationCallMethods,
          logCallMethods, benchCallMethods, serverRegistryCallMethods,
          creationCallMethods, trapCallMethods, serverWarningCallMethods})
      for (const R_CallMethodDef* row = table; row->name != nullptr; ++row) all.push_back(*row);
    all.push_back({nullptr, nullptr, 0});
  }
  R_registerRoutines(dll, nullptr, all.data(), nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_QuillClient_init(dll);
}
