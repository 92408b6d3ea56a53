/*
 * Judges a VARTYPE by its flag bits and its base type's size.
 */
#include "platform/vartype_rules.h"
#include "platform/vartype_sizes.h"

namespace quill_platform {

bool isValidVariantType(VARTYPE vt) {
  VARTYPE flags = vt & ~VT_TYPEMASK;
  VARTYPE base = vt & VT_TYPEMASK;
  if ((flags & ~(VT_ARRAY | VT_BYREF)) != 0) return false;
  // VT_BYREF on VT_EMPTY fails here: its size is 0.
  if (flags != 0) return vartypeSize(base) != 0;
  return base == VT_EMPTY || base == VT_NULL || vartypeSize(base) != 0;
}

}  // namespace quill_platform
