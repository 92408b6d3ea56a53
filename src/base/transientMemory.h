#ifndef QUILL_TRANSIENTMEMORY_H
#define QUILL_TRANSIENTMEMORY_H

#include "base/RUtils.h"  // for vmaxget and vmaxset, after the platform types

// Restores R's transient allocation stack when a COM call returns, so that
// the narrow strings made while serving it are reclaimed even when no .Call
// frame of R's will do it.
class RTransientMemory {
 public:
  RTransientMemory() : vmax(vmaxget()) {}
  ~RTransientMemory() { vmaxset(vmax); }
  RTransientMemory(const RTransientMemory&) = delete;
  RTransientMemory& operator=(const RTransientMemory&) = delete;

 private:
  void* vmax;
};

#endif
