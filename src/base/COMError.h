// HRESULT names and texts, and COM failures raised as R conditions.
#ifndef QUILL_COMERROR_H
#define QUILL_COMERROR_H

#include "base/RUtils.h"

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
// A status code given by R code: one whole number, signed or the unsigned
// 32-bit pattern (an integer keeps its bits, so NA is 0x80000000); raises an
// R error for anything else.
HRESULT hresultFromR(SEXP code);
// The same reading without an R error: false, with *hr untouched, for
// anything but such a number.
bool readHresult(SEXP code, HRESULT* hr);
// GetScodeString's text for one numeric code, for the package's messages.
extern "C" SEXP R_getScodeString(SEXP hr);

// Raises hr in R through the package's COMStop.
void COMError(HRESULT hr);
// Raises the "COMError" (E_POINTER) for a foreign object's call that
// answered success but handed back no interface: "<call> returned no
// interface". Nothing of the answer is used.
[[noreturn]] void noInterfaceError(const char* call);
// The call of COMStop that COMError evaluates, for the caller to evaluate.
SEXP COMErrorCall(HRESULT hr);
// Raises the error information obj published for a call that failed with
// status: an R error, or, when serr is given, an SCOMErrorInfo stored there
// (null on every other outcome) with a warning. Falls back to COMError.
HRESULT checkErrorInfo(IUnknown* obj, HRESULT status, SEXP* serr);

#endif
