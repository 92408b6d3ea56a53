// One R value to one VARIANT: the way R results reach a client. A fixed
// ladder of tests; the first that matches decides.
#include "converters.h"
#include "errorLog.h"

namespace {

// The number of a typed-number object (its data part).
double typedNumberValue(SEXP obj) {
  if (Rf_isVectorAtomic(obj)) return Rf_asReal(obj);
  return Rf_asReal(R_do_slot(obj, Rf_install(".Data")));
}

bool travelsAsObject(SEXP obj) {
  if (TYPEOF(obj) == VECSXP && Rf_length(Rf_getAttrib(obj, R_NamesSymbol)) != 0) return true;
  if (Rf_length(Rf_getAttrib(obj, R_ClassSymbol)) > 0) return true;
  return Rf_isMatrix(obj);
}

}  // namespace

VARIANT* rHeldVariant(SEXP obj) {
  static SEXP tag = Rf_install("R_VARIANT");
  if (TYPEOF(obj) != EXTPTRSXP || R_ExternalPtrTag(obj) != tag) return nullptr;
  return static_cast<VARIANT*>(R_ExternalPtrAddr(obj));
}

bool writeScalarVariant(SEXP obj, R_xlen_t i, VARIANT* var) {
  switch (TYPEOF(obj)) {
    case INTSXP:
      V_VT(var) = VT_I4;
      V_I4(var) = INTEGER(obj)[i];
      return true;
    case LGLSXP:
      V_VT(var) = VT_BOOL;
      V_BOOL(var) = LOGICAL(obj)[i] == 0 ? VARIANT_FALSE : VARIANT_TRUE;
      return true;
    case REALSXP:
      V_VT(var) = VT_R8;
      V_R8(var) = REAL(obj)[i];
      return true;
    case STRSXP: {
      BSTR text = AsBstr(getRString(obj, (int)i));
      V_VT(var) = VT_BSTR;
      V_BSTR(var) = text;
      return true;
    }
    default:
      return false;
  }
}

HRESULT R_convertRObjectToDCOM(SEXP obj, VARIANT* var) {
  int type = TYPEOF(obj);
  if (var == nullptr) return S_FALSE;
  traceLine("Type of argument %d\n", type);

  VARIANT* held = rHeldVariant(obj);
  if (held != nullptr) {
    // By value: what is stored outlives the storage a reference points to.
    copyByValue(var, held);
    return S_OK;
  }
  if (writeInterfaceVariant(obj, var)) return S_OK;
  if (ISSInstanceOf(obj, "COMDate")) {
    V_VT(var) = VT_DATE;
    V_DATE(var) = typedNumberValue(obj);
    return S_OK;
  }
  if (ISSInstanceOf(obj, "COMCurrency")) {
    V_VT(var) = VT_R8;
    V_R8(var) = typedNumberValue(obj);
    VariantChangeType(var, var, 0, VT_CY);
    return S_OK;
  }
  if (ISSInstanceOf(obj, "COMDecimal")) {
    V_VT(var) = VT_R8;
    V_R8(var) = typedNumberValue(obj);
    VariantChangeType(var, var, 0, VT_DECIMAL);
    return S_OK;
  }
  if (travelsAsObject(obj) && createGenericCOMObject(obj, var) == S_OK) return S_OK;
  R_xlen_t length = Rf_xlength(obj);
  if (length == 0) {
    // VT_EMPTY, not VT_VOID: no client accepts VT_VOID in a VARIANT.
    V_VT(var) = VT_EMPTY;
    return S_OK;
  }
  if (type == VECSXP || length > 1) {
    createQuillArray(obj, var);
    return S_OK;
  }
  writeScalarVariant(obj, 0, var);
  return S_OK;
}
