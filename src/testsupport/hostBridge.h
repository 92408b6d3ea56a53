// What the R-side modules of the script-host harness share.
#ifndef QUILL_HOSTBRIDGE_H
#define QUILL_HOSTBRIDGE_H

#include <cstdint>
#include <vector>

#include "testsupport/hostWire.h"
// After the platform's headers, as every R header here.
#include "registration.h"

// The bytes as an R raw vector; they are freed also when R cannot allocate.
SEXP rawFrom(std::vector<uint8_t>& bytes);

// How a bridge numbers objects for the host, and the IDispatch of the
// object the host knows as id (the bridge keeps the count), or null.
hostwire::ObjectIds& bridgeIds(SEXP bridge);
IDispatch* bridgeDispatch(SEXP bridge, uint32_t id);

#endif
