// Which VARTYPEs a VARIANT or a SAFEARRAY may hold. Shared by the VARIANT,
// conversion and array code; not part of the platform's interface.
#ifndef QUILL_PLATFORM_VARTYPE_RULES_H
#define QUILL_PLATFORM_VARTYPE_RULES_H

#include "platform/automation_types.h"

namespace quill_platform {

// True when a VARIANT may carry `vt`: a by-value type (VT_VARIANT too, which
// holds nothing), VT_BYREF with a type that has a size, or VT_ARRAY
// (optionally by reference) of one.
bool isValidVariantType(VARTYPE vt);

}  // namespace quill_platform

#endif
