// Reading what a COM object says of its type through ITypeInfo, as any
// client would.
#ifndef QUILL_CLIENTTYPEINFO_H
#define QUILL_CLIENTTYPEINFO_H

#include "base/typeDescription.h"
#include "client/typeReading.h"

// Fills *out from the object's IDispatch::GetTypeInfo(0): the type's name,
// documentation and GUID, and every function and variable it describes,
// with their parameters. S_OK; the status that stopped it; or S_FALSE for
// an object whose GetTypeInfoCount says it has none. Calls only COM.
HRESULT readDispatchType(IDispatch* object, TypeDescription* out);
// The same, with *reading naming an answer that cannot be true (which
// stops the reading with a failure).
HRESULT readDispatchType(IDispatch* object, TypeDescription* out, TypeReading* reading);

#endif
