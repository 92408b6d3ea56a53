// Wide text as the platform's functions take it: UTF-16 code units.
#ifndef QUILL_OLESTRING_H
#define QUILL_OLESTRING_H

#include <string>

#include "platform/platform.h"

typedef std::basic_string<OLECHAR> OleString;

#endif
