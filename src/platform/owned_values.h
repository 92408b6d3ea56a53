// Copying and handing over what VARIANTs, array elements and error objects
// own. Shared by the VARIANT, conversion, array and error-object code; not
// part of the platform's interface.
#ifndef QUILL_PLATFORM_OWNED_VALUES_H
#define QUILL_PLATFORM_OWNED_VALUES_H

#include "platform/automation_types.h"

namespace quill_platform {

// A new BSTR with the bytes of `text`, or NULL for NULL. NULL for a non-null
// `text` means that memory ran out.
BSTR copyBstr(BSTR text);

// Gives `dest` the contents of `owned`, after clearing what `dest` held. When
// `dest` cannot be cleared it keeps its value, `owned` is cleared instead and
// the clearing's status is returned.
HRESULT replaceVariant(VARIANTARG* dest, VARIANT* owned);

}  // namespace quill_platform

#endif
