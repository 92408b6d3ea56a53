// Copies of the elements of big arrays, which land in memory that nothing
// has read lately.
#ifndef QUILL_BLOCKCOPY_H
#define QUILL_BLOCKCOPY_H

#include <cstddef>

// memcpy(dest, src, bytes); a big block is written with stores that go
// round the cache, which would otherwise read every line of dest in from
// memory before overwriting it.
void copyBlock(void* dest, const void* src, size_t bytes);

// copyBlock of n doubles, looking at each while it is still in the cache:
// true when one is a NaN (R's NA among them).
bool copyDoublesFindingNaN(void* dest, const double* src, size_t n);
// copyBlock of n ints: true when one equals value.
bool copyIntsFinding(void* dest, const int* src, size_t n, int value);

#endif
