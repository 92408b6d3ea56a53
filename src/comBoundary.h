// What every COM entry point of a server object does around its R work.
#ifndef QUILL_COMBOUNDARY_H
#define QUILL_COMBOUNDARY_H

#include "RUtils.h"
#include "trap.h"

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

// The answer to a client whose call failed in R: DISP_E_EXCEPTION with the
// EXCEPINFO filled when the client passed one, E_FAIL when it did not.
HRESULT reportException(EXCEPINFO* excep, const char* source, const char* description,
                        SCODE scode = E_FAIL);

// Publishes error information on this thread, as the platform's clients
// read it after a failed call (GetErrorInfo). Raises no R error; false when
// no error object could be made.
bool publishErrorInfo(const char* source, const char* description);

// Fills a client's EXCEPINFO, when it passed one.
void fillExcepInfo(EXCEPINFO* excep, const char* source, const char* description, SCODE scode);

#endif
