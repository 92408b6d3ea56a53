// R values that are COM objects (server handles and reference objects) as
// the VARIANT a client receives: the same object, with a count of its own.
#include "convert/converters.h"
#include "refs/handles.h"
#include "refs/referenceObjects.h"  // for the reference objects

bool writeInterfaceVariant(SEXP obj, VARIANT* var) {
  void* address = nullptr;
  VARTYPE type = VT_DISPATCH;
  IDispatch* server = handleServer(obj);
  if (server != nullptr) {
    if (isDestroyedServer(server)) Rf_error("the server was destroyed");
    address = server;
  } else if (ISCOMIDispatch(obj)) {
    address = derefRIDispatch(obj);
  } else if (ISSInstanceOf(obj, "COMUnknown")) {
    address = derefQuillPointer(referencePointer(obj));
    type = VT_UNKNOWN;
  } else {
    return false;
  }
  IUnknown* unknown = static_cast<IUnknown*>(address);
  unknown->AddRef();
  V_VT(var) = type;
  if (type == VT_DISPATCH)
    V_DISPATCH(var) = static_cast<IDispatch*>(address);
  else
    V_UNKNOWN(var) = unknown;
  return true;
}
