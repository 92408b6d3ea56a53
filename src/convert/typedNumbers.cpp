// Typed numbers (currency, dates, decimals and status codes that keep their
// COM type in R, and R's own dates on their way out), VARIANT holders
// (private copies of VARIANTs R has no form for) and the heap VARIANTs that
// holders and R-held VARIANTs own.
#include <cmath>
#include <cstring>

#include "base/trap.h"
#include "convert/converters.h"

namespace {

// Days from 1 January 1970 to 30 December 1899, where OLE Automation dates
// count from.
constexpr double unixEpochInOleDays = 25569.0;

// An OLE Automation date from days counted straight on from 30 December
// 1899: before that day the whole days count back but the time of day
// still counts forward (-1.25 is 29 December 1899, 06:00).
double oleDateFromDays(double days) {
  if (!(days < 0)) return days;
  double whole = std::floor(days);
  return whole - (days - whole);
}

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
double daysFromCivil(double year, double month, double day) {
  if (month <= 2) year -= 1;
  double era = std::floor(year / 400);
  double yearOfEra = year - era * 400;
  double dayOfYear = std::floor((153 * (month > 2 ? month - 3 : month + 9) + 2) / 5) + day - 1;
  double dayOfEra = yearOfEra * 365 + std::floor(yearOfEra / 4) - std::floor(yearOfEra / 100) +
                    dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Element i of a (possibly recycled) numeric field of a "POSIXlt" list.
double posixltField(SEXP lt, const char* name, R_xlen_t i) {
  SEXP names = Rf_getAttrib(lt, R_NamesSymbol);
  for (R_xlen_t k = 0; k < XLENGTH(lt); ++k) {
    if (strcmp(CHAR(STRING_ELT(names, k)), name) != 0) continue;
    SEXP field = VECTOR_ELT(lt, k);
    R_xlen_t n = XLENGTH(field);
    if (n == 0) break;
    return TYPEOF(field) == INTSXP ? (INTEGER(field)[i % n] == NA_INTEGER
                                          ? NA_REAL
                                          : (double)INTEGER(field)[i % n])
                                   : REAL(field)[i % n];
  }
  return NA_REAL;
}

// OLE Automation dates of a "POSIXct": the wall-clock time of each instant
// in the session's local time zone, which is how clients read a date.
SEXP oleDatesOfPosixct(SEXP obj) {
  SEXP localZone = PROTECT(Rf_mkString(""));
  SEXP call = PROTECT(Rf_lang3(Rf_install("as.POSIXlt"), obj, localZone));
  SET_TAG(CDDR(call), Rf_install("tz"));
  SEXP lt = PROTECT(Rf_eval(call, R_BaseNamespace));
  SEXP instants = PROTECT(Rf_coerceVector(obj, REALSXP));
  R_xlen_t n = XLENGTH(instants);
  SEXP dates = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    // A missing instant stays missing, NA rather than whatever NaN its
    // fields' arithmetic would give.
    if (R_IsNA(REAL(instants)[i])) {
      REAL(dates)[i] = NA_REAL;
      continue;
    }
    double days = daysFromCivil(posixltField(lt, "year", i) + 1900, posixltField(lt, "mon", i) + 1,
                                posixltField(lt, "mday", i));
    double seconds = posixltField(lt, "hour", i) * 3600 + posixltField(lt, "min", i) * 60 +
                     posixltField(lt, "sec", i);
    REAL(dates)[i] = oleDateFromDays(days + unixEpochInOleDays + seconds / 86400);
  }
  UNPROTECT(5);
  return dates;
}

// OLE Automation dates of a "Date": days since 1970 moved to 1899.
SEXP oleDatesOfDate(SEXP obj) {
  SEXP days = PROTECT(Rf_coerceVector(obj, REALSXP));
  R_xlen_t n = XLENGTH(days);
  SEXP dates = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i)
    REAL(dates)[i] = R_IsNA(REAL(days)[i]) ? NA_REAL : oleDateFromDays(REAL(days)[i] + unixEpochInOleDays);
  UNPROTECT(2);
  return dates;
}

const char* typedNumberKind(VARTYPE type) {
  switch (type) {
    case VT_CY:
      return "currency";
    case VT_DATE:
      return "date";
    default:
      return "decimal";
  }
}

const char* holderClass(VARTYPE kind) {
  switch (kind) {
    case VT_CY:
      return "CurrencyVARIANT";
    case VT_DATE:
      return "DateVARIANT";
    default:
      return "VARIANT";
  }
}

// Clears a heap VARIANT and frees it.
void freeHeapVariant(VARIANT* v) {
  VariantClear(v);
  HeapFree(GetProcessHeap(), 0, v);
}

}  // namespace

const char* typedNumberClass(VARTYPE type) {
  switch (type) {
    case VT_CY:
      return "COMCurrency";
    case VT_DATE:
      return "COMDate";
    case VT_DECIMAL:
      return "COMDecimal";
    case VT_HRESULT:
      return "HResult";
    default:
      return nullptr;
  }
}

SEXP asTypedNumbers(SEXP values, const char* className) {
  PROTECT(values);
  SEXP klass = PROTECT(R_do_MAKE_CLASS(className));
  // The prototype carries the class attribute new() sets, with its package.
  SEXP prototype = PROTECT(R_do_new_object(klass));
  Rf_setAttrib(values, R_ClassSymbol, Rf_getAttrib(prototype, R_ClassSymbol));
  SET_S4_OBJECT(values);
  UNPROTECT(3);
  return values;
}

VARIANT* allocHeapVariant() {
  VARIANT* v = static_cast<VARIANT*>(HeapAlloc(GetProcessHeap(), 0, sizeof(VARIANT)));
  if (v == nullptr) Rf_error("Can't allocate a VARIANT: the process heap is exhausted");
  VariantInit(v);
  return v;
}

extern "C" void R_Variant_finalizer(SEXP s) {
  VARIANT* v = static_cast<VARIANT*>(R_ExternalPtrAddr(s));
  if (v == nullptr) return;
  freeHeapVariant(v);
  R_ClearExternalPtr(s);
}

SEXP makeRHeldVariant(VARIANT* heapVariant) {
  SEXP ptr = R_NilValue;
  // Owned from the start: if R cannot make the pointer, the VARIANT goes too.
  guardUnwind(
      [&] {
        ptr = PROTECT(R_MakeExternalPtr(nullptr, Rf_install("R_VARIANT"), R_NilValue));
        R_RegisterCFinalizer(ptr, R_Variant_finalizer);
        R_SetExternalPtrAddr(ptr, heapVariant);
        // A class of its own, so that R prints what it holds.
        Rf_setAttrib(ptr, R_ClassSymbol, Rf_mkString("heldVARIANT"));
        UNPROTECT(1);
      },
      [&] { freeHeapVariant(heapVariant); });
  return ptr;
}

SEXP numberFromVariant(VARIANT* var, VARTYPE type) {
  const char* className = typedNumberClass(type);
  if (className == nullptr) Rf_error("numberFromVariant called with unsupported variant type.");
  return asTypedNumbers(scalarReal(V_R8(var)), className);
}

SEXP createRVariantObject(VARIANT* var, VARTYPE kind) {
  const char* className = holderClass(kind);
  SEXP klass = PROTECT(R_do_MAKE_CLASS(className));
  if (klass == nullptr || klass == R_NilValue)
    Rf_error("Can't locate S4 class definition %s", className);
  SEXP obj = PROTECT(R_do_new_object(klass));
  // Every R allocation comes before the heap copy, so that no R error can
  // strand it: the pointer gets its address last.
  SEXP ptr = PROTECT(R_MakeExternalPtr(nullptr, Rf_install(className), R_NilValue));
  R_RegisterCFinalizer(ptr, R_Variant_finalizer);
  obj = R_do_slot_assign(obj, Rf_install("ref"), ptr);
  PROTECT(obj);
  SEXP kindValue = PROTECT(Rf_ScalarInteger(kind));
  obj = R_do_slot_assign(obj, Rf_install("kind"), kindValue);
  PROTECT(obj);
  VARIANT* copy = allocHeapVariant();
  VariantCopyInd(copy, var);
  R_SetExternalPtrAddr(ptr, copy);
  UNPROTECT(6);
  return obj;
}

extern "C" SEXP R_createVariant(SEXP type) {
  int kind = Rf_asInteger(type);
  if (kind == NA_INTEGER) Rf_error("R_createVariant needs an integer VARTYPE");
  VARIANT empty;
  VariantInit(&empty);
  return createRVariantObject(&empty, (VARTYPE)(kind & 0xFFFF));
}

void savedSessionVariantError() {
  Rf_error("The VARIANT is not valid (NULL): it is from a saved session, and a VARIANT lives only "
           "in the session that made it");
}

VARIANT* holderVariant(SEXP obj) {
  static const SEXP refSlot = Rf_install("ref");
  // Installed once: every conversion of an S4 value asks.
  static const SEXP tags[] = {Rf_install(holderClass(VT_EMPTY)), Rf_install(holderClass(VT_CY)),
                              Rf_install(holderClass(VT_DATE))};
  if (!IS_S4_OBJECT(obj) || !R_has_slot(obj, refSlot)) return nullptr;
  SEXP ptr = R_do_slot(obj, refSlot);
  if (TYPEOF(ptr) != EXTPTRSXP) return nullptr;
  SEXP tag = R_ExternalPtrTag(ptr);
  bool tagged = tag == tags[0] || tag == tags[1] || tag == tags[2];
  VARIANT* held = static_cast<VARIANT*>(R_ExternalPtrAddr(ptr));
  if (held != nullptr) return tagged ? held : nullptr;
  // A holder's class with no VARIANT behind it, tagged or not, is none to send.
  if (tagged || Rf_inherits(obj, holderClass(VT_EMPTY)) || Rf_inherits(obj, holderClass(VT_CY)) ||
      Rf_inherits(obj, holderClass(VT_DATE)))
    savedSessionVariantError();
  return nullptr;
}

SEXP holderPointer(SEXP holder) {
  SEXP ptr = R_do_slot(holder, Rf_install("ref"));
  if (TYPEOF(ptr) == EXTPTRSXP) {
    // A null one gets its user's own message.
    if (R_ExternalPtrAddr(ptr) == nullptr) return ptr;
    SEXP tag = R_ExternalPtrTag(ptr);
    const VARTYPE kinds[] = {VT_EMPTY, VT_CY, VT_DATE};
    for (VARTYPE kind : kinds)
      if (tag == Rf_install(holderClass(kind))) return ptr;
  }
  Rf_error("Not a VARIANT holder: its ref slot holds no VARIANT that the package made");
}

extern "C" SEXP R_setVariant(SEXP svar, SEXP value, SEXP) {
  SEXP ref = holderPointer(svar);
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("R_setVariant needs a VARIANT holder");
  VARIANT* held = static_cast<VARIANT*>(R_ExternalPtrAddr(ref));
  if (held == nullptr)
    Rf_error("Null VARIANT value passed to R_setVariant. Was this saved in another session\n");
  // The conversion writes without clearing, so the old value is let go first.
  VariantClear(held);
  return Rf_ScalarLogical(R_convertRObjectToDCOM(value, held) == S_OK);
}

VARTYPE typedNumberType(SEXP obj) {
  if (!OBJECT(obj)) return VT_EMPTY;
  if (Rf_inherits(obj, "Date") || Rf_inherits(obj, "POSIXct")) return VT_DATE;
  if (ISSInstanceOf(obj, "COMDate")) return VT_DATE;
  if (ISSInstanceOf(obj, "COMCurrency")) return VT_CY;
  if (ISSInstanceOf(obj, "COMDecimal")) return VT_DECIMAL;
  return VT_EMPTY;
}

SEXP typedNumberValues(SEXP obj) {
  if (Rf_inherits(obj, "POSIXct")) return oleDatesOfPosixct(obj);
  if (Rf_inherits(obj, "Date")) return oleDatesOfDate(obj);
  SEXP data = Rf_isVectorAtomic(obj) ? obj : R_do_slot(obj, Rf_install(".Data"));
  return Rf_coerceVector(data, REALSXP);
}

void writeTypedNumber(double x, VARTYPE type, VARIANT* var) {
  VARIANT number, typed;
  VariantInit(&number);
  VariantInit(&typed);
  V_VT(&number) = VT_R8;
  V_R8(&number) = x;
  if (FAILED(VariantChangeType(&typed, &number, 0, type))) {
    char text[32];
    if (ISNA(x))
      snprintf(text, sizeof text, "NA");
    else
      snprintf(text, sizeof text, "%.15g", x);
    Rf_error("%s value out of range: %s", typedNumberKind(type), text);
  }
  // Currency, dates and decimals own nothing: the bits are the value.
  *var = typed;
}
