// R values that are COM objects (server handles and reference objects) as
// the VARIANT a client receives: the same object, with a count of its own.
#include "converters.h"
#include "serverHandles.h"

bool writeInterfaceVariant(SEXP obj, VARIANT* var) {
  void* address = nullptr;
  VARTYPE type = VT_DISPATCH;
  RCOMObject* server = anyServerFromHandle(obj);
  if (server != nullptr) {
    if (server->isDestroyed()) Rf_error("the server was destroyed");
    address = static_cast<IDispatch*>(server);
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
