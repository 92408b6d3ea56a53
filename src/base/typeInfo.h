// Type information made from a TypeDescription: a library of two types, the
// server's dispatch interface (TKIND_DISPATCH) and its class (TKIND_COCLASS,
// naming the interface as its default). Plain C++ without R, so that the
// script-host harness hands real engines the same objects.
#ifndef QUILL_TYPEINFO_H
#define QUILL_TYPEINFO_H

#include <memory>

#include "base/typeDescription.h"

// The positions of the two types in the library.
enum DescribedType : UINT { describedInterface = 0, describedClass = 1 };

// A new library over description, with one count for the caller.
ITypeLib* newDescribedLibrary(std::shared_ptr<const TypeDescription> description);

// The type at `which` of a library newDescribedLibrary made (a new count), or
// null for a null library.
ITypeInfo* describedType(ITypeLib* library, DescribedType which);

#endif
