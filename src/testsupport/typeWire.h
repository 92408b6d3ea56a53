// Type descriptions on the script-host harness's wire: R reads a server's
// type information through its ITypeInfo and sends what it says; the host
// program hands the engine type information made from it. Compiled into
// both sides.
#ifndef QUILL_TYPEWIRE_H
#define QUILL_TYPEWIRE_H

#include "base/typeDescription.h"
#include "testsupport/hostWire.h"

namespace hostwire {

void writeDescription(Writer& out, const TypeDescription& description);

// False, with *description partly filled, when the bytes do not hold one.
bool readDescription(Reader& in, TypeDescription* description);

}  // namespace hostwire

#endif
