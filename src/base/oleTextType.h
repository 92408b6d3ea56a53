// Wide text as the platform's functions take it: UTF-16 code units. Plain
// C++ without R, for the parts that run outside it.
#ifndef QUILL_OLETEXTTYPE_H
#define QUILL_OLETEXTTYPE_H

#include <string>

#include "platform/platform.h"

typedef std::basic_string<OLECHAR> OleText;

#endif
