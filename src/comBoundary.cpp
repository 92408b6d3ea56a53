#include "comBoundary.h"

#include <cstring>

#include "converters.h"

void fillExcepInfo(EXCEPINFO* excep, const char* source, const char* description, SCODE scode) {
  if (excep == nullptr) return;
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
