#include "server/comBoundary.h"

#include <cstring>

#include "base/COMError.h"
#include "convert/converters.h"
#include "log/errorLog.h"

namespace {

// The element of a condition-like list with the given name, or R NULL.
SEXP listElement(SEXP list, const char* name) {
  if (TYPEOF(list) != VECSXP) return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i)
    if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// The message a "COMError" carries, or fallback. R's transient memory, not
// a C++ string: narrowing may raise an R error, which would skip a
// destructor.
const char* carriedMessage(SEXP condition, const char* fallback) {
  SEXP message = listElement(condition, "message");
  if (TYPEOF(message) == STRSXP && XLENGTH(message) > 0 && STRING_ELT(message, 0) != NA_STRING)
    return narrowFromR(STRING_ELT(message, 0));
  return fallback;
}

// The status a "COMError" carries in its code, or S_OK when it carries none.
HRESULT carriedStatus(SEXP condition) {
  HRESULT hr = S_OK;
  return readHresult(listElement(condition, "code"), &hr) ? hr : S_OK;
}

// The statuses of the dispatch protocol itself, which clients act on (ask
// again, report the argument) rather than show as the server's error.
bool isProtocolStatus(HRESULT hr) {
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
    case DISP_E_OVERFLOW:
    case DISP_E_NONAMEDARGS:
      return true;
    default:
      return false;
  }
}

}  // namespace

void fillExcepInfo(EXCEPINFO* excep, const char* source, const char* description, SCODE scode) {
  if (excep == nullptr) return;
  memset(excep, 0, sizeof *excep);
  excep->bstrSource = narrowToBstr(source);
  excep->bstrDescription = narrowToBstr(description);
  excep->scode = scode;
}

HRESULT reportException(EXCEPINFO* excep, const char* source, const char* description,
                        SCODE scode) {
  if (excep == nullptr) return FAILED(scode) ? scode : E_FAIL;
  fillExcepInfo(excep, source, description, scode);
  return DISP_E_EXCEPTION;
}

void traceFailedCall(const std::string& server, const char* member, DISPID id, const std::string& message) {
  // A message of several lines would read as several log lines.
  std::string oneLine = message;
  for (char& c : oneLine)
    if (c == '\n' || c == '\r') c = ' ';
  std::string dispid = "DISPID " + std::to_string((long long)id);
  std::string what = *member != '\0' ? std::string(member) + " (" + dispid + ")" : dispid;
  traceParts({"Call of ", what.c_str(), " on ", server.c_str(), " failed: ", oneLine.c_str(), "\n"},
             TraceKind::failure);
}

bool isCOMError(SEXP value) { return Rf_inherits(value, "COMError"); }

HRESULT answerFailure(SEXP condition, const char* message, EXCEPINFO* excep,
                      const char* source) {
  if (!isCOMError(condition)) return reportException(excep, source, message);
  if (Rf_inherits(condition, "COMReturnValue")) return DISP_E_MEMBERNOTFOUND;
  HRESULT carried = carriedStatus(condition);
  if (isProtocolStatus(carried)) return carried;
  SCODE scode = carried == S_OK ? E_FAIL : carried;
  HRESULT answer = S_OK;
  // The text is narrowed before anything is filled, so an R error while
  // narrowing leaves nothing held.
  if (!runTrapped([&] {
        answer = reportException(excep, source, carriedMessage(condition, message), scode);
      }))
    answer = reportException(excep, source, message, scode);
  return answer;
}

bool publishErrorInfo(const char* source, const char* description) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return false;
  BSTR wideSource = narrowToBstr(source);
  BSTR wideDescription = narrowToBstr(description);
  create->SetSource(wideSource);
  create->SetDescription(wideDescription);
  SysFreeString(wideSource);
  SysFreeString(wideDescription);
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, (void**)&info);
  create->Release();
  SetErrorInfo(0, info);
  if (info != nullptr) info->Release();
  return info != nullptr;
}
