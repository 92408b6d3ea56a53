// Live references to a client's by-reference arguments: R code reads and
// writes the client's variable while the call runs, and the reference is cut
// off when the call ends, since the VARIANT dies with it.
#include "base/callbacks.h"
#include "base/preserved.h"  // for preservedForever
#include "base/trap.h"
#include "convert/converters.h"
#include "registration.h"

namespace {

SEXP referenceTag() {
  static SEXP tag = Rf_install("VARIANTReference");
  return tag;
}

// The stack of open scopes, innermost first, in the CAR of one preserved
// cell: each stack cell's CAR is the pairlist of the references its scope
// made. Nothing here allocates except opening a scope and tracking.
SEXP scopeStack() {
  static SEXP holder = nullptr;
  if (holder == nullptr) {
    holder = preservedForever(Rf_cons(R_NilValue, R_NilValue));
  }
  return holder;
}

// The client's VARIANT behind ref, refused once its call has returned.
VARIANT* liveReference(SEXP ref) {
  VARIANT* var = R_getVariantRef(ref);
  if (var == nullptr)
    Rf_error(
        "The VARIANT reference is no longer valid: the call it belongs to has returned (or it "
        "was restored from a previous session)");
  return var;
}

[[noreturn]] void noStorage() { Rf_error("The VARIANT reference points to no storage"); }

// What value<- reports to R when the client's variable cannot take the
// value: the status and the variable's type, for a message that names both.
SEXP refusal(HRESULT hr, VARTYPE type) {
  SEXP status = PROTECT(Rf_ScalarInteger((int)hr));
  SEXP vartype = PROTECT(Rf_ScalarInteger(type));
  SEXP result = namedList({{"status", status}, {"type", vartype}});
  UNPROTECT(2);
  return result;
}

}  // namespace

CallReferenceScope::CallReferenceScope() : m_frame(nullptr) { open(); }

void CallReferenceScope::open() {
  SEXP holder = scopeStack();
  SETCAR(holder, Rf_cons(R_NilValue, CAR(holder)));
  m_frame = CAR(holder);
}

namespace {

bool anyByReference(const DISPPARAMS* parms) {
  for (UINT i = 0; i < parms->cArgs; ++i)
    if (V_VT(&parms->rgvarg[i]) & VT_BYREF) return true;
  return false;
}

}  // namespace

CallReferenceScope::CallReferenceScope(const DISPPARAMS* parms)
    : m_frame(nullptr) {
  if (anyByReference(parms)) open();
}

CallReferenceScope::~CallReferenceScope() { close(); }

void CallReferenceScope::close() {
  if (m_frame == nullptr) return;
  SEXP holder = scopeStack();
  bool onStack = false;
  for (SEXP cell = CAR(holder); cell != R_NilValue; cell = CDR(cell))
    if (cell == m_frame) onStack = true;
  if (onStack) {
    SEXP cell;
    do {
      cell = CAR(holder);
      for (SEXP ref = CAR(cell); ref != R_NilValue; ref = CDR(ref)) R_ClearExternalPtr(CAR(ref));
      SETCAR(holder, CDR(cell));
    } while (cell != m_frame);
  }
  m_frame = nullptr;
}

bool CallReferenceScope::isOpen() { return CAR(scopeStack()) != R_NilValue; }

void CallReferenceScope::track(SEXP ref) {
  SEXP top = CAR(scopeStack());
  if (top == R_NilValue) Rf_error("VARIANT references can only be made while a call is served");
  SETCAR(top, Rf_cons(ref, CAR(top)));
}

SEXP createVariantRef(VARIANT* var, VARTYPE baseType) {
  // The pointer keeps the array shape its server asked for, which reads
  // through it follow.
  SEXP ptr = PROTECT(R_MakeExternalPtr(var, referenceTag(), arrayShapeSetting()));
  CallReferenceScope::track(ptr);
  SEXP type = PROTECT(Rf_ScalarInteger(baseType));
  int failed = 0;
  SEXP result = callPackage(Callback::createDynamicVariantReference, {ptr, type}, &failed);
  UNPROTECT(2);
  return result;
}

VARIANT* R_getVariantRef(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("Argument to R_getVariantRef must be an external pointer");
  if (R_ExternalPtrTag(ref) != referenceTag())
    Rf_error("Argument to R_getVariantRef does not have the correct tag.");
  return static_cast<VARIANT*>(R_ExternalPtrAddr(ref));
}

void copyReferencedValue(VARIANT* var, VARIANT* copy) {
  VariantInit(copy);
  HRESULT hr = copyByValue(copy, var);
  if (hr == E_POINTER) noStorage();
  if (FAILED(hr)) statusError(hr, "Can't read the VARIANT reference: ");
}

extern "C" SEXP R_getDynamicVariantValue(SEXP ref) {
  VARIANT* var = liveReference(ref);
  setConversionSite(conversionOfValue);
  SEXP value = R_NilValue;
  withArrayShape(R_ExternalPtrProtected(ref), [&] {
    VARIANT copy;
    copyReferencedValue(var, &copy);
    value = convertCopyToR(&copy);
  });
  return value;
}

// Stores val, converted as a result is and coerced to the variable's type,
// at the end of the reference's chain. Returns NULL, or the refusal when the
// variable cannot take the value (it keeps its old value then).
extern "C" SEXP R_setDynamicVariantValue(SEXP ref, SEXP val) {
  VARIANT* last = lastReference(liveReference(ref));
  if (last == nullptr) Rf_error("The VARIANT reference is a chain that does not end");
  void* target = V_BYREF(last);
  if (target == nullptr) noStorage();
  VARTYPE type = V_VT(last) & ~VT_BYREF;
  if (!isTargetType(type)) return refusal(DISP_E_BADVARTYPE, V_VT(last));

  VARIANT value;
  VariantInit(&value);
  guardUnwind([&] { R_convertRObjectToDCOM(val, &value); }, [&] { VariantClear(&value); });
  // The conversion writes nothing for a value with no VARIANT form (a
  // function, a complex number): only what has no length may be empty.
  if (V_VT(&value) == VT_EMPTY && Rf_xlength(val) > 0 && carriedVariant(val) == nullptr)
    return refusal(DISP_E_TYPEMISMATCH, V_VT(last));
  VARIANT coerced;
  HRESULT hr = coerceToTarget(&value, type, &coerced);
  VariantClear(&value);
  if (SUCCEEDED(hr)) {
    hr = replaceTarget(target, type, &coerced);
    if (FAILED(hr)) VariantClear(&coerced);
  }
  return FAILED(hr) ? refusal(hr, V_VT(last)) : R_NilValue;
}
