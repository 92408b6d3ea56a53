/*
 * Turns a failure into what a COM client can read: an EXCEPINFO filled in place, or an error
 * object left on the calling thread.
 */
#include "comBoundary.h"

#include <cstring>

#include "converters.h"

void fillExcepInfo(EXCEPINFO* excep, const char* source, const char* description, SCODE scode) {
  if (excep == nullptr) return;
  // Fields not set below, the deferred fill-in callback among them, must read as null; the two
  // strings become the client's to free.
  memset(excep, 0, sizeof *excep);
  excep->bstrSource = narrowToBstr(source);
  excep->bstrDescription = narrowToBstr(description);
  excep->scode = scode;
}

HRESULT reportException(EXCEPINFO* excep, const char* source, const char* description,
                        SCODE scode) {
  if (excep == nullptr) return E_FAIL;
  fillExcepInfo(excep, source, description, scode);
  return DISP_E_EXCEPTION;
}

bool publishErrorInfo(const char* source, const char* description) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return false;
  BSTR wideSource = narrowToBstr(source);
  BSTR wideDescription = narrowToBstr(description);
  create->SetSource(wideSource);
  create->SetDescription(wideDescription);
  // The error object holds its own copies by now.
  SysFreeString(wideSource);
  SysFreeString(wideDescription);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, (void**)&info);
  create->Release();
  // A failed query leaves info null, which clears the thread's earlier error object.
  SetErrorInfo(0, info);
  if (info != nullptr) info->Release();
  return info != nullptr;
}
