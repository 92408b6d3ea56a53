// Typed numbers (currency, dates, decimals and status codes that keep their
// COM type in R), VARIANT holders (private copies of VARIANTs R has no form
// for) and the heap VARIANTs that holders and R-held VARIANTs own.
#include "converters.h"
#include "trap.h"

namespace {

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
  SEXP klass = PROTECT(R_do_MAKE_CLASS(className));
  SEXP obj = PROTECT(R_do_new_object(klass));
  SEXP slotName = PROTECT(Rf_mkString(".Data"));
  obj = R_do_slot_assign(obj, slotName, R_scalarReal(V_R8(var)));
  UNPROTECT(3);
  return obj;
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

extern "C" SEXP R_setVariant(SEXP svar, SEXP value, SEXP) {
  SEXP ref = R_do_slot(svar, Rf_install("ref"));
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("R_setVariant needs a VARIANT holder");
  VARIANT* held = static_cast<VARIANT*>(R_ExternalPtrAddr(ref));
  if (held == nullptr)
    Rf_error("Null VARIANT value passed to R_setVariant. Was this saved in another session\n");
  // The conversion writes without clearing, so the old value is let go first.
  VariantClear(held);
  return Rf_ScalarLogical(R_convertRObjectToDCOM(value, held) == S_OK);
}
