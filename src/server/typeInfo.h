// Type information made from a TypeDescription: a library of the server's
// dispatch interface (TKIND_DISPATCH), its class (TKIND_COCLASS, naming the
// interface as its default) and, for a server that fires events, the events'
// dispatch interface, which the class names as its default source. Plain
// C++ without R, so that the script-host harness hands real engines the
// same objects.
#ifndef QUILL_TYPEINFO_H
#define QUILL_TYPEINFO_H

#include <memory>

#include "base/typeDescription.h"

// The positions of the types in the library; the events' is there only for
// a server that fires events.
enum DescribedType : UINT { describedInterface = 0, describedClass = 1, describedEvents = 2 };

// A new library over description, with one count for the caller.
ITypeLib* newDescribedLibrary(std::shared_ptr<const TypeDescription> description);

// The type at `which` of a library newDescribedLibrary made (a new count), or
// null for a null library.
ITypeInfo* describedType(ITypeLib* library, DescribedType which);

#endif
