// The bounds of one dimension of a SAFEARRAY as the library reads them, and
// the walk over its indices in R's order.
#include <cstdio>
#include <limits>

#include "convert/converters.h"

HRESULT arrayDimension(SAFEARRAY* arr, UINT dim, SAFEARRAYBOUND* bound) {
  LONG lower, upper;
  HRESULT hr = SafeArrayGetLBound(arr, dim, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(arr, dim, &upper);
  if (FAILED(hr)) return hr;
  // The upper bound is lower + count - 1 taken round LONG's range, so the
  // difference taken round ULONG's is the count exactly: an empty dimension
  // from LONG's minimum has LONG's maximum for upper bound.
  ULONG count = (ULONG)upper - (ULONG)lower + 1u;
  // Elements past LONG's maximum have no index to reach them by.
  if (count > 0 && (LONGLONG)lower + count - 1 > std::numeric_limits<LONG>::max()) return DISP_E_OVERFLOW;
  bound->lLbound = lower;
  bound->cElements = count;
  return S_OK;
}

void nextArrayIndex(LONG* indices, const SAFEARRAYBOUND* bounds, int numDims) {
  // Counted by offsets, so that no index past the last is ever computed.
  for (int d = 0; d < numDims; ++d) {
    long long offset = (long long)indices[d] - bounds[d].lLbound;
    if (offset + 1 < (long long)bounds[d].cElements) {
      indices[d] = (LONG)(indices[d] + 1);
      return;
    }
    indices[d] = bounds[d].lLbound;
  }
}

void describeIndices(const LONG* indices, int numDims, char* text, size_t size) {
  size_t used = 0;
  if (numDims > 1) used += (size_t)snprintf(text, size, "(");
  for (int d = 0; d < numDims && used < size; ++d)
    used += (size_t)snprintf(text + used, size - used, "%s%ld", d == 0 ? "" : ", ", (long)indices[d]);
  if (numDims > 1 && used < size) snprintf(text + used, size - used, ")");
}
