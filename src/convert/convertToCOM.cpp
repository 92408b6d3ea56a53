// One R value to one VARIANT: the way R results reach a client. A fixed
// ladder of tests; the first that matches decides.
#include "convert/converters.h"
#include "log/errorLog.h"

namespace {

// A typed number or R date as one VARIANT of its type, or as an array of
// them when it holds more than one.
void writeTypedNumbers(SEXP obj, VARTYPE type, VARIANT* var) {
  SEXP values = PROTECT(typedNumberValues(obj));
  R_xlen_t n = XLENGTH(values);
  if (n == 0)
    V_VT(var) = VT_EMPTY;
  else if (n == 1 && R_IsNA(REAL(values)[0]))
    writeMissing(var);
  else if (n == 1)
    writeTypedNumber(REAL(values)[0], type, var);
  else
    createTypedNumberArray(values, type, var);
  UNPROTECT(1);
}

// R NULL or a vector: a value whose length counts elements.
bool isVectorValue(SEXP obj) {
  switch (TYPEOF(obj)) {
    case NILSXP:
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case STRSXP:
    case RAWSXP:
    case VECSXP:
    case EXPRSXP:
      return true;
    default:
      return false;
  }
}

bool travelsAsObject(SEXP obj) {
  if (TYPEOF(obj) == VECSXP && Rf_length(Rf_getAttrib(obj, R_NamesSymbol)) != 0) return true;
  return Rf_length(Rf_getAttrib(obj, R_ClassSymbol)) > 0;
}

}  // namespace

VARIANT* rHeldVariant(SEXP obj) {
  static SEXP tag = Rf_install("R_VARIANT");
  if (TYPEOF(obj) != EXTPTRSXP || R_ExternalPtrTag(obj) != tag) return nullptr;
  VARIANT* held = static_cast<VARIANT*>(R_ExternalPtrAddr(obj));
  if (held == nullptr) savedSessionVariantError();
  return held;
}

VARIANT* carriedVariant(SEXP obj) {
  VARIANT* held = rHeldVariant(obj);
  return held != nullptr ? held : holderVariant(obj);
}

bool writeScalarVariant(SEXP obj, R_xlen_t i, VARIANT* var) {
  if (isMissingElement(obj, i)) {
    writeMissing(var);
    return true;
  }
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
    case RAWSXP:
      V_VT(var) = VT_UI1;
      V_UI1(var) = RAW(obj)[i];
      return true;
    default:
      return false;
  }
}

HRESULT R_convertRObjectToDCOM(SEXP obj, VARIANT* var) {
  int type = TYPEOF(obj);
  if (var == nullptr) return S_FALSE;
  traceTextNumber("Type of argument ", type);
  // A scalar without attributes (the common argument and result) has no
  // class, names or dimensions for the steps below to find.
  if (ATTRIB(obj) == R_NilValue && Rf_isVectorAtomic(obj) && type != CPLXSXP &&
      type != RAWSXP && XLENGTH(obj) == 1) {
    writeScalarVariant(obj, 0, var);
    return S_OK;
  }

  VARIANT* held = carriedVariant(obj);
  if (held != nullptr) {
    // By value: what is stored outlives the storage a reference points to.
    copyByValue(var, held);
    return S_OK;
  }
  if (writeInterfaceVariant(obj, var)) return S_OK;
  // A matrix or array keeps its shape, whatever its class says.
  if (travelsAsArray(obj)) {
    createDimensionedArray(obj, Rf_length(Rf_getAttrib(obj, R_DimSymbol)), var);
    return S_OK;
  }
  if (writeArrayLists(obj, var)) return S_OK;
  VARTYPE numberType = typedNumberType(obj);
  if (numberType != VT_EMPTY) {
    writeTypedNumbers(obj, numberType, var);
    return S_OK;
  }
  if (travelsAsObject(obj) && createGenericCOMObject(obj, var) == S_OK) return S_OK;
  // Functions, environments and the like have no length that makes an
  // empty value or an array of them.
  if (!isVectorValue(obj)) refuseUnconvertible(obj);
  R_xlen_t length = Rf_xlength(obj);
  if (length == 0) {
    // VT_EMPTY, not VT_VOID: no client accepts VT_VOID in a VARIANT.
    V_VT(var) = VT_EMPTY;
    return S_OK;
  }
  // Raw vectors are byte arrays at any length.
  if (type == VECSXP || type == RAWSXP || length > 1) {
    createQuillArray(obj, var);
    return S_OK;
  }
  // A complex number, or an expression, has no VARIANT form.
  if (!writeScalarVariant(obj, 0, var)) refuseUnconvertible(obj);
  return S_OK;
}
