#include "convert/largeVectors.h"

#include <cstdint>

#include <R_ext/Rallocators.h>

#include "platform/platform.h"

namespace {

// R sets what the vector holds itself.
void* largeVectorAlloc(R_allocator_t*, size_t bytes) { return platformLargeBlock(bytes, false); }

void largeVectorFree(R_allocator_t*, void* block) { platformFreeLargeBlock(block); }

}  // namespace

SEXP allocResultVector(SEXPTYPE type, R_xlen_t n) {
  // Vectors of R values stay R's own, which the collector walks.
  bool plain = type == LGLSXP || type == INTSXP || type == REALSXP;
  size_t element = type == REALSXP ? sizeof(double) : sizeof(int);
  // R asks the allocator for the vector's header too: it refuses no block
  // that these bytes alone would fit.
  if (plain && n > 0 && (size_t)n <= SIZE_MAX / element && platformLargeBlockFits((size_t)n * element)) {
    R_allocator_t allocator = {largeVectorAlloc, largeVectorFree, nullptr, nullptr};
    return Rf_allocVector3(type, n, &allocator);
  }
  return Rf_allocVector(type, n);
}
