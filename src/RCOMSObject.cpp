// The definition-list server: its R invoke and name-lookup functions decide
// everything; this class carries values across.
#include <cstring>

#include "RCOMObject.h"
#include "comBoundary.h"
#include "errorLog.h"
#include "memberNames.h"

namespace {

// One element of the class attribute is name; S4 inheritance plays no part.
bool isClass(SEXP obj, const char* name) { return Rf_inherits(obj, name); }

bool isCOMError(SEXP obj) { return isClass(obj, "COMError"); }

// The element of a condition-like list with the given name, or R NULL.
SEXP listElement(SEXP list, const char* name) {
  if (TYPEOF(list) != VECSXP) return R_NilValue;
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i)
    if (strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// R's transient memory, not a C++ string: this runs where an R error may
// unwind, and would skip a destructor.
const char* conditionText(SEXP condition) {
  SEXP message = listElement(condition, "message");
  if (TYPEOF(message) == STRSXP && XLENGTH(message) > 0 && STRING_ELT(message, 0) != NA_STRING)
    return narrowFromR(STRING_ELT(message, 0));
  return "";
}

// The HRESULT a "COMError" carries in its code, or S_OK when it carries none.
HRESULT carriedStatus(SEXP condition) {
  SEXP code = listElement(condition, "code");
  if (Rf_xlength(code) < 1) return S_OK;
  if (TYPEOF(code) == INTSXP) return (HRESULT)INTEGER(code)[0];  // NA is 0x80000000
  if (TYPEOF(code) == REALSXP && !ISNAN(REAL(code)[0]))
    return (HRESULT)(ULONG)(long long)REAL(code)[0];
  return S_OK;
}

// What Invoke answers for a "COMError" result: a "COMReturnValue" says the
// member is not there; any other carries its own failure code, or is an
// exception.
HRESULT processCOMError(SEXP obj, EXCEPINFO* excep, UINT*, const char* source) {
  if (isClass(obj, "COMReturnValue")) return DISP_E_MEMBERNOTFOUND;
  HRESULT carried = carriedStatus(obj);
  const char* text = conditionText(obj);
  if (FAILED(carried)) {
    fillExcepInfo(excep, source, text, carried);
    return carried;
  }
  fillExcepInfo(excep, source, text, E_FAIL);
  return DISP_E_EXCEPTION;
}

SEXP callKindFlags(WORD method) {
  SEXP flags = Rf_allocVector(LGLSXP, 4);
  for (int bit = 0; bit < 4; ++bit) LOGICAL(flags)[bit] = (method >> bit) & 1;
  return flags;
}

// The invoke function's call: (id, flags, arguments as stored, named ids).
SEXP invokeCall(SEXP invoke, DISPID id, WORD method, DISPPARAMS* parms) {
  UINT cArgs = parms->cArgs;
  UINT cNamed = parms->cNamedArgs;
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 5));
  SETCAR(call, invoke);
  SEXP cell = CDR(call);
  SETCAR(cell, Rf_ScalarInteger(id));
  cell = CDR(cell);
  SETCAR(cell, callKindFlags(method));
  cell = CDR(cell);
  if (cArgs > 0) {
    SEXP args = Rf_allocVector(VECSXP, cArgs);
    SETCAR(cell, args);
    for (UINT i = 0; i < cArgs; ++i)
      SET_VECTOR_ELT(args, i, R_convertDCOMObjectToR(&parms->rgvarg[i]));
  }
  cell = CDR(cell);
  if (cNamed > 0) {
    SEXP named = Rf_allocVector(INTSXP, cNamed);
    SETCAR(cell, named);
    for (UINT i = 0; i < cNamed; ++i) INTEGER(named)[i] = parms->rgdispidNamedArgs[i];
  }
  UNPROTECT(1);
  return call;
}

}  // namespace

STDMETHODIMP RCOMSObject::GetIDsOfNames(REFIID, LPOLESTR* name, UINT cNames, LCID, DISPID* id) {
  if (cNames == 0) return E_INVALIDARG;
  if (name == nullptr || id == nullptr) return E_POINTER;
  RTransientMemory transient;
  for (UINT i = 0; i < cNames; ++i) id[i] = DISPID_UNKNOWN;

  bool allFound = false;
  bool evaluated = runTrapped([&] {
    SEXP call = PROTECT(Rf_lang2(VECTOR_ELT(obj, 1), asRStringVector(name, cNames)));
    SEXP ids = PROTECT(Rf_eval(call, R_GlobalEnv));
    if (TYPEOF(ids) == REALSXP) ids = Rf_coerceVector(ids, INTSXP);
    UNPROTECT(1);
    PROTECT(ids);
    if (TYPEOF(ids) == INTSXP && XLENGTH(ids) >= (R_xlen_t)cNames) {
      allFound = true;
      for (UINT i = 0; i < cNames; ++i) {
        int value = INTEGER(ids)[i];
        if (value == NA_INTEGER || value == DISPID_UNKNOWN) {
          allFound = false;
        } else {
          id[i] = value;
        }
      }
    }
    UNPROTECT(2);
  });
  return evaluated && allFound ? S_OK : DISP_E_UNKNOWNNAME;
}

STDMETHODIMP RCOMSObject::Invoke(DISPID id, REFIID, LCID, WORD method, DISPPARAMS* parms,
                                 VARIANT* var, EXCEPINFO* excep, UINT* argNumErr) {
  if (parms == nullptr) return E_INVALIDARG;
  traceLine("About to call RCOMSObject::Invoke\n");
  RTransientMemory transient;
  CallReferenceScope references;
  HRESULT status = S_OK;
  VARIANT result;
  VariantInit(&result);
  bool haveResult = false;
  std::string message;
  bool evaluated = runTrapped(
      [&] {
        SEXP call = PROTECT(invokeCall(VECTOR_ELT(obj, 0), id, method, parms));
        SEXP value = PROTECT(Rf_eval(call, R_GlobalEnv));
        if (isCOMError(value)) {
          status = processCOMError(value, excep, argNumErr, getClassName());
        } else if (var != nullptr) {
          convertToCOM(value, &result);
          haveResult = true;
        }
        UNPROTECT(2);
      },
      &message);
  if (!evaluated) {
    VariantClear(&result);
    traceText("<RCOMSObject::Invoke> failed\n", TraceKind::failure);
    return reportException(excep, getClassName(), message.c_str());
  }
  if (haveResult) *var = result;
  return status;
}

void RCOMSObject::destroy() {
  if (Rf_length(obj) <= 2 || VECTOR_ELT(obj, 2) == R_NilValue) return;
  RTransientMemory transient;
  runTrapped([&] {
    SEXP call = PROTECT(Rf_lang1(VECTOR_ELT(obj, 2)));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(1);
  });
}
