// Type library files of described servers, written through the platform's
// writer (CreateTypeLib2 and the ICreateTypeLib2/ICreateTypeInfo it hands
// out; off Windows our layer's): a dispatch interface deriving from
// IDispatch, with the description's members, the events' dispatch interface
// when it has events, and a class that names the first its default and the
// second its default source.
#ifndef QUILL_TYPELIBRARYBUILDER_H
#define QUILL_TYPELIBRARYBUILDER_H

#include "base/typeDescription.h"

// Writes the file at path. S_OK, or the status of the call that failed,
// which *step names.
HRESULT writeTypeLibrary(const TypeDescription& description, const OLECHAR* path, const char** step);

#endif
