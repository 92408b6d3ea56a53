// Reading the enumerations of the library an object's type information is
// in, as any client reads them, trusting nothing the object answers.
#ifndef QUILL_CLIENTCONSTANTS_H
#define QUILL_CLIENTCONSTANTS_H

#include <vector>

#include "base/typeDescription.h"

// Appends to *out every TKIND_ENUM type of the library that holds the
// object's IDispatch::GetTypeInfo(0), in the library's order, each
// constant with its name, value and member identifier. S_OK; S_FALSE for
// an object whose GetTypeInfoCount says it has none; or the status that
// stopped it, with *failed (when given) naming the call and *empty telling
// that the call answered success with nothing (or with what contradicts
// what came before). Calls only COM.
HRESULT readEnumerations(IDispatch* object, std::vector<EnumDescription>* out, const char** failed = nullptr,
                         bool* empty = nullptr);

#endif
