// One VARIANT to one R value: the way every argument of a client's call, and
// every element of an array, reaches R.

#include "base/trap.h"
#include "convert/converters.h"
#include "convert/nesting.h"
#include "log/errorLog.h"
#include "refs/referenceObjects.h"  // for the reference objects

namespace {

// The value a by-reference VARIANT points to, through chains, converted from
// a copy by the by-value rules, so that the client's variable is never
// coerced and no reference outlives the copy.
SEXP convertPointee(VARIANT* var) {
  VARIANT local;
  VariantInit(&local);
  HRESULT hr = copyByValue(&local, var);
  if (hr == E_POINTER) return R_NilValue;
  if (FAILED(hr)) {
    reportUnhandledType("Unhandled by-reference conversion type %d\n", V_VT(var));
    return R_NilValue;
  }
  return convertCopyToR(&local);
}

SEXP convertDispatch(VARIANT* var) {
  IDispatch* disp;
  if (V_VT(var) & VT_BYREF) {
    traceText("BYREF and DISPATCH in convertDCOMObjectToR\n");
    if (V_DISPATCHREF(var) == nullptr) return R_NilValue;
    disp = *V_DISPATCHREF(var);
  } else {
    disp = V_DISPATCH(var);
  }
  if (disp != nullptr) disp->AddRef();
  SEXP result = R_createRCOMUnknownObject(disp, "COMIDispatch");
  traceText("Finished convertDCOMObjectToR  COMIDispatch\n");
  return result;
}

bool makesReference(ByReference references, VARTYPE base) {
  switch (references) {
    case ByReference::every:
      return true;
    case ByReference::numbers:
      return base == VT_I4 || base == VT_R8 || base == VT_BOOL;
    default:
      return false;
  }
}

SEXP convertByReference(VARIANT* var, ByReference references) {
  VARTYPE base = V_VT(var) & ~VT_BYREF;
  traceTextNumber("ISBYREF() in convertDCOMObjectToR: ref type ", base);
  if (makesReference(references, base)) return createVariantRef(var, base);
  if (base == VT_BSTR) {
    traceText("BYREF and BSTR convertDCOMObjectToR  (scalar string)\n");
    return stringFromBstr(V_BSTRREF(var) == nullptr ? nullptr : *V_BSTRREF(var));
  }
  // Script hosts pass plain variables this way (VT_BYREF|VT_VARIANT,
  // VT_BYREF|VT_I2, ...): the value is the argument.
  return convertPointee(var);
}

// How clients omit an argument: not worth a line on standard error.
bool isOmittedArgument(VARIANT* var) {
  return V_VT(var) == VT_ERROR && V_ERROR(var) == DISP_E_PARAMNOTFOUND;
}

// The by-value table: the rows that take more than a coercion first, then the
// rest by the R type they become. *traced is false for the rows of an unset
// value and of Null, which go without the closing trace line.
SEXP convertByValue(VARIANT* var, bool* traced) {
  VARTYPE vt = V_VT(var);
  *traced = true;
  switch (vt) {
    case VT_EMPTY:
    case VT_VOID:
      // An unset variable: no value at all.
      *traced = false;
      return R_NilValue;
    case VT_NULL:
      *traced = false;
      return missingToR();
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
      VariantChangeType(var, var, 0, VT_R8);
      return numberFromVariant(var, vt);
    case VT_HRESULT: {
      // The platform has no coercion for it: the status code is the number.
      double code = (double)V_I4(var);
      V_VT(var) = VT_R8;
      V_R8(var) = code;
      return numberFromVariant(var, vt);
    }
    case VT_UNKNOWN:
      if (V_UNKNOWN(var) != nullptr) V_UNKNOWN(var)->AddRef();
      return R_createRCOMUnknownObject(V_UNKNOWN(var), "COMUnknown");
    default:
      break;
  }
  switch (scalarRType(vt)) {
    case INTSXP:
      if (vt != VT_I4) VariantChangeType(var, var, 0, VT_I4);
      return exactInteger(V_I4(var));
    case REALSXP:
      if (vt != VT_R8) VariantChangeType(var, var, 0, VT_R8);
      return scalarReal(V_R8(var));
    case STRSXP:
      return stringFromBstr(V_BSTR(var));
    case LGLSXP:
      return scalarLogical(V_BOOL(var) != 0 ? TRUE : FALSE);
    default:
      // The session that sends NA as #N/A takes #N/A back as NA.
      if (isNotAvailable(var) && missingIsNotAvailable()) return missingToR();
      if (!isOmittedArgument(var)) reportUnhandledType("Unhandled conversion type %d\n", vt);
      return createRVariantObject(var, vt);
  }
}

// The conversion itself. Array elements (fetched copies that die with the
// conversion) and VARIANTs converted while no call is served give values,
// never references.
SEXP convertVariantToR(VARIANT* var, ByReference references) {
  VARTYPE vt = V_VT(var);
  traceTextNumber("Converting VARIANT to R ", vt);
  if ((vt & VT_BYREF) && references == ByReference::every)
    return convertByReference(var, references);
  if (vt & VT_ARRAY) {
    traceText("Finishing convertDCOMObjectToR - convert array\n");
    return convertArrayToR(var);
  }
  if (vt == VT_DISPATCH || vt == (VT_BYREF | VT_DISPATCH)) return convertDispatch(var);
  if (vt & VT_BYREF) return convertByReference(var, references);
  bool traced;
  SEXP result = convertByValue(var, &traced);
  if (traced) traceText("Finished convertDCOMObjectToR\n");
  return result;
}

}  // namespace

SEXPTYPE scalarRType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
      return INTSXP;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_I8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
    case VT_HRESULT:
      return REALSXP;
    case VT_BSTR:
      return STRSXP;
    case VT_BOOL:
      return LGLSXP;
    default:
      return NILSXP;
  }
}

SEXP consumeCopy(VARIANT* copy, SEXP (*convert)(VARIANT*)) {
  VARTYPE vt = V_VT(copy);
  // Clearing such a copy gives something back (a string, an interface, an
  // array), so it must happen even when an R error cuts the conversion short;
  // the others go without the cost of the guard.
  bool owns = !(vt & VT_BYREF) &&
              ((vt & VT_ARRAY) || vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN);
  SEXP result = R_NilValue;
  if (owns)
    guardUnwind([&] { result = convert(copy); }, [&] { VariantClear(copy); });
  else
    result = convert(copy);
  PROTECT(result);
  VariantClear(copy);
  UNPROTECT(1);
  return result;
}

SEXP convertInPlaceToR(VARIANT* element) { return convertVariantToR(element, ByReference::values); }

SEXP convertCopyToR(VARIANT* copy) {
  return consumeCopy(copy, [](VARIANT* v) { return convertVariantToR(v, ByReference::values); });
}

SEXP convertResultToR(VARIANT* copy) {
  setConversionSite(conversionOfResult);
  SEXP result = convertCopyToR(copy);
  setConversionSite(conversionOfValue);
  return result;
}

SEXP convertArgumentToR(VARIANT* var, ByReference references) {
  return convertVariantToR(var, CallReferenceScope::isOpen() ? references : ByReference::values);
}

SEXP R_convertDCOMObjectToR(VARIANT* var) { return convertArgumentToR(var, ByReference::numbers); }
