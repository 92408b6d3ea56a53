// HRESULT names and texts, and COM failures raised as R conditions.
#ifndef QUILL_COMERROR_H
#define QUILL_COMERROR_H

#include "RUtils.h"

struct HRESULT_ENTRY {
  HRESULT hr;
  const char* lpszName;
};

extern const HRESULT_ENTRY hrNameTable[];
extern const int hrNameTableSize;

// Fills buf (bufSize bytes) with the platform's text for hr, else its name
// from hrNameTable, else "OLE error 0x%08x".
void GetScodeString(HRESULT hr, char* buf, int bufSize);
// The symbolic name of hr from hrNameTable, or null when it has none.
const char* hrName(HRESULT hr);

extern "C" SEXP R_createCOMErrorCodes();

// Raises hr in R through the package's COMStop.
void COMError(HRESULT hr);
HRESULT checkErrorInfo(IUnknown* obj, HRESULT status, SEXP* serr);

#endif
