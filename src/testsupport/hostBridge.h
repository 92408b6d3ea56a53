// What the R-side modules of the script-host harness share.
#ifndef QUILL_HOSTBRIDGE_H
#define QUILL_HOSTBRIDGE_H

#include <cstdint>
#include <vector>

// After the platform's headers, as every R header here.
#include "registration.h"

// The bytes as an R raw vector; they are freed also when R cannot allocate.
SEXP rawFrom(std::vector<uint8_t>& bytes);

#endif
