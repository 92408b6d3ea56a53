// What the type library of a registered class holds.
#ifndef QUILL_TYPELIBRARYFILE_H
#define QUILL_TYPELIBRARYFILE_H

#include "base/typeDescription.h"

// Fills *out with what prototype's type information says (read as a client
// reads it), as the class clsid of the library libid named libraryName.
// S_OK, TYPE_E_ELEMENTNOTFOUND when it describes no type, or the failing
// call's status. Calls only COM.
HRESULT describeLibrary(IUnknown* prototype, const GUID& clsid, const GUID& libid, const OleText& libraryName,
                        TypeDescription* out);

#endif
