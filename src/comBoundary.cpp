#include "comBoundary.h"

#include <cstring>

#include "converters.h"

void fillExcepInfo(EXCEPINFO* excep, const char* source, const std::string& description,
                   SCODE scode) {
  if (excep == nullptr) return;
  memset(excep, 0, sizeof *excep);
  excep->bstrSource = narrowToBstr(source);
  excep->bstrDescription = narrowToBstr(description.c_str());
  excep->scode = scode;
}

HRESULT reportException(EXCEPINFO* excep, const char* source, const std::string& description,
                        SCODE scode) {
  if (excep == nullptr) return E_FAIL;
  fillExcepInfo(excep, source, description, scode);
  return DISP_E_EXCEPTION;
}
