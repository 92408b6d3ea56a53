// The text of a call's shape as the engine made it, for the cases to check:
// "shape: <member> <flags> (<arguments, rgvarg order>) named=(...) result=yes|no".
#ifndef HOST_SHAPES_H
#define HOST_SHAPES_H

#include <string>

#include <oaidl.h>

// VT_BYREF|VT_ARRAY|VT_VARIANT and the like.
std::wstring vartypeName(VARTYPE vt);

// An argument's type, following by-reference VARIANTs to their targets
// ("VT_BYREF|VT_VARIANT->VT_I4"); an error value shows its code.
std::wstring argumentShape(const VARIANT& arg);

// METHOD|PROPERTYGET and the like.
std::wstring flagsName(WORD flags);

#endif
