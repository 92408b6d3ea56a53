// The standard OLE library (stdole2.tlb), the one type library the layer
// registers: LoadRegTypeLib hands it out, and type libraries whose
// interfaces derive from IDispatch import from it. Not part of the
// platform's interface.
#ifndef QUILL_PLATFORM_STDOLE_LIBRARY_H
#define QUILL_PLATFORM_STDOLE_LIBRARY_H

#include "platform/guid.h"

namespace quill_platform {

extern const GUID kStandardLibraryId;  // {00020430-0000-0000-C000-000000000046}
constexpr WORD kStandardLibraryMajor = 2;
constexpr WORD kStandardLibraryMinor = 0;
// The file name a library that imports from it records.
extern const char kStandardLibraryFile[];

}  // namespace quill_platform

#endif
