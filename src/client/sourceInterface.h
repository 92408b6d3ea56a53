// Finding an object's events as a client does: the interface they come
// through (its default source) and the type information that names them.
#ifndef QUILL_SOURCEINTERFACE_H
#define QUILL_SOURCEINTERFACE_H

#include "client/typeReading.h"
#include "platform/platform.h"

// The identifier of the object's default source interface into *iid and,
// when the object describes it, its type information into *info (a new
// count; else null). Asks IProvideClassInfo2 first, then the class the
// object's type information describes: IProvideClassInfo's, else the class
// of its IDispatch type's library that names that interface its default.
// S_OK; S_FALSE when the object names no source interface; or the status
// of the step that failed, with *reading naming an answer that cannot be
// true. Calls only COM.
HRESULT findDefaultSource(IUnknown* object, IID* iid, ITypeInfo** info, TypeReading* reading);

// The type information of the object's source interface iid into *info (a
// new count), found through its class or its IDispatch type's library:
// S_OK; S_FALSE, *info null, when the object describes none; or a failure
// after a lie *reading names.
HRESULT sourceTypeOf(IUnknown* object, REFIID iid, ITypeInfo** info, TypeReading* reading);

#endif
