// How many bytes the value of each VARTYPE takes where it is stored (behind
// a by-reference VARIANT, as an array element). One table for the platform
// layer, the library and the script-host program, each of which compiles it
// against its own declarations: ours, or the platform's headers.
#ifndef QUILL_PLATFORM_VARTYPE_SIZES_H
#define QUILL_PLATFORM_VARTYPE_SIZES_H

#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
#else
#include "platform/automation_types.h"
#endif

// Bytes of one value of base type vt; 0 for types that have no stored form.
inline ULONG vartypeSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Bytes a VT_BYREF VARIANT of type vt|VT_BYREF points to: an array's
// variable holds its SAFEARRAY pointer.
inline ULONG referenceTargetSize(VARTYPE vt) {
  return (vt & VT_ARRAY) ? (ULONG)sizeof(SAFEARRAY*) : vartypeSize(vt);
}

#endif
