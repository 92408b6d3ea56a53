// How much one type's information can describe, for every side of it alike:
// the type libraries the platform layer writes, the type information
// servers serve, and what the client reads of a foreign object's. A
// definition past these is refused when it is made, never wrapped.
#ifndef QUILL_PLATFORM_TYPEINFO_LIMITS_H
#define QUILL_PLATFORM_TYPEINFO_LIMITS_H

#include <cstddef>

// Functions of one type (TYPEATTR's cFuncs is a word; a type library
// file's virtual table size, a word too, must hold them).
constexpr size_t kMostTypeMembers = 0x1000;
// Parameters of one function (FUNCDESC's cParams is a SHORT; a function's
// record in a type library file, and the FUNCDESC read back from it, are
// sized in words).
constexpr size_t kMostMemberParameters = 2000;

#endif
