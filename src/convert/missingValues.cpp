// R's missing values and the client's: NA travels as VT_NULL, or as the
// spreadsheet's #N/A when the session asks; a client's Null comes back as
// NA, and so do blanks and #N/A in its arrays (and a lone #N/A when the
// session sends NA so); a client's number with the bits of R's integer NA
// comes as a double.
#include <cstring>

#include "base/argumentRefusal.h"  // for refuseOption
#include "convert/converters.h"

namespace {

// The spreadsheet's #N/A: CVErr(xlErrNA), FACILITY_CONTROL error 2042.
constexpr SCODE spreadsheetNotAvailable = (SCODE)0x800A07FA;

}  // namespace

bool isMissingCell(const VARIANT* var) {
  switch (V_VT(var)) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_ERROR:
      return isNotAvailable(var);
    default:
      return false;
  }
}

bool isMissingElement(SEXP obj, R_xlen_t i) {
  switch (TYPEOF(obj)) {
    case LGLSXP:
      return LOGICAL(obj)[i] == NA_LOGICAL;
    case INTSXP:
      return INTEGER(obj)[i] == NA_INTEGER;
    case REALSXP:
      // NaN is a number a client can hold; only R's NA is missing.
      return R_IsNA(REAL(obj)[i]) != 0;
    case STRSXP:
      return STRING_ELT(obj, i) == NA_STRING;
    default:
      return false;
  }
}

SEXP exactInteger(LONG value) {
  return value == NA_INTEGER ? scalarReal((double)value) : scalarInteger((int)value);
}

bool anyMissing(SEXP obj) {
  R_xlen_t n = Rf_xlength(obj);
  for (R_xlen_t i = 0; i < n; ++i)
    if (isMissingElement(obj, i)) return true;
  return false;
}

bool missingIsNotAvailable() {
  static SEXP option = Rf_install("QuillServer.missing");
  SEXP form = Rf_GetOption1(option);
  if (form == R_NilValue) return false;
  const char* text = TYPEOF(form) == STRSXP && XLENGTH(form) == 1 && STRING_ELT(form, 0) != NA_STRING
                         ? CHAR(STRING_ELT(form, 0))
                         : "";
  bool notAvailable = strcmp(text, "#N/A") == 0;
  if (!notAvailable && strcmp(text, "null") != 0)
    refuseOption("QuillServer.missing");
  return notAvailable;
}

bool isNotAvailable(const VARIANT* var) {
  return V_VT(var) == VT_ERROR && V_ERROR(var) == spreadsheetNotAvailable;
}

SEXP missingToR() { return Rf_ScalarLogical(NA_LOGICAL); }

void writeMissing(VARIANT* var) {
  if (missingIsNotAvailable()) {
    V_VT(var) = VT_ERROR;
    V_ERROR(var) = spreadsheetNotAvailable;
  } else {
    V_VT(var) = VT_NULL;
  }
}
