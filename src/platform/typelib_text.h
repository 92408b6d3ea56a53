// Names and strings as type library files hold them: bytes of the Western
// code page (1252), which the neutral and English locales use, and the
// platform's 16-bit hash of a name over those bytes. Not part of the
// platform's interface.
#ifndef QUILL_PLATFORM_TYPELIB_TEXT_H
#define QUILL_PLATFORM_TYPELIB_TEXT_H

#include <string>

#include "platform/automation_types.h"

namespace quill_platform {

// The bytes of text in code page 1252; a character the code page lacks
// becomes '?', as the platform's conversion without a best fit makes it.
std::string westernBytes(const OLECHAR* text);

// The hash LHashValOfNameSys gives (its low word) of a name's bytes.
USHORT westernNameHash(const std::string& bytes);

// Whether names of locale lcid hash by the Western table.
bool hashesAsWestern(LCID lcid);

}  // namespace quill_platform

#endif
