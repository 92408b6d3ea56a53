// Finding an object's events as a client does: the interface they come
// through (its default source) and the type information that names them.
#ifndef QUILL_SOURCEINTERFACE_H
#define QUILL_SOURCEINTERFACE_H

#include "platform/platform.h"

// The identifier of the object's default source interface into *iid and,
// when the object describes it, its type information into *info (a new
// count; else null). Asks IProvideClassInfo2 first, then the class the
// object's type information describes: IProvideClassInfo's, else the class
// of its IDispatch type's library that names that interface its default.
// S_OK; S_FALSE when the object names no source interface; or the status
// of the step that failed. Calls only COM.
HRESULT findDefaultSource(IUnknown* object, IID* iid, ITypeInfo** info);

// The type information of the object's source interface iid (a new count),
// found through its class or its IDispatch type's library; null when the
// object describes none.
ITypeInfo* sourceTypeOf(IUnknown* object, REFIID iid);

#endif
