// Live references to a client's by-reference I4, R8 and BOOL arguments: R
// code reads and writes the client's variable while the call runs, and the
// reference is cut off when the call ends, since the VARIANT dies with it.
#include "converters.h"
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
    holder = Rf_cons(R_NilValue, R_NilValue);
    R_PreserveObject(holder);
  }
  return holder;
}

const char* baseTypeName(VARTYPE base) {
  switch (base) {
    case VT_I4:
      return "VT_I4";
    case VT_R8:
      return "VT_R8";
    default:
      return "VT_BOOL";
  }
}

// The client's VARIANT behind ref, refused once its call has returned, with
// *base its base type; null for a base type that references do not reach.
VARIANT* liveReference(SEXP ref, VARTYPE* base) {
  VARIANT* var = R_getVariantRef(ref);
  if (var == nullptr)
    Rf_error(
        "The VARIANT reference is no longer valid: the call it belongs to has returned (or it "
        "was restored from a previous session)");
  *base = V_VT(var) & ~VT_BYREF;
  if (*base != VT_R8 && *base != VT_I4 && *base != VT_BOOL) return nullptr;
  if (V_BYREF(var) == nullptr) Rf_error("The VARIANT reference points to no storage");
  return var;
}

bool firstIsNA(SEXP val) {
  switch (TYPEOF(val)) {
    case LGLSXP:
      return LOGICAL(val)[0] == NA_LOGICAL;
    case INTSXP:
      return INTEGER(val)[0] == NA_INTEGER;
    case REALSXP:
      return ISNAN(REAL(val)[0]);
    case CPLXSXP:
      return ISNAN(COMPLEX(val)[0].r) || ISNAN(COMPLEX(val)[0].i);
    case STRSXP:
      return STRING_ELT(val, 0) == NA_STRING;
    default:
      return false;
  }
}

}  // namespace

CallReferenceScope::CallReferenceScope() : m_frame(nullptr) {
  SEXP holder = scopeStack();
  SETCAR(holder, Rf_cons(R_NilValue, CAR(holder)));
  m_frame = CAR(holder);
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
  SEXP ptr = PROTECT(R_MakeExternalPtr(var, referenceTag(), R_NilValue));
  CallReferenceScope::track(ptr);
  SEXP type = PROTECT(Rf_ScalarInteger(baseType));
  SEXP call = PROTECT(Rf_lang3(Rf_install("createDynamicVariantReference"), ptr, type));
  int failed = 0;
  SEXP result = R_tryEval(call, packageNamespace(), &failed);
  UNPROTECT(3);
  return failed ? R_NilValue : result;
}

VARIANT* R_getVariantRef(SEXP ref) {
  if (TYPEOF(ref) != EXTPTRSXP) Rf_error("Argument to R_getVariantRef must be an external pointer");
  if (R_ExternalPtrTag(ref) != referenceTag())
    Rf_error("Argument to R_getVariantRef does not have the correct tag.");
  return static_cast<VARIANT*>(R_ExternalPtrAddr(ref));
}

extern "C" SEXP R_getDynamicVariantValue(SEXP ref) {
  VARTYPE base;
  VARIANT* var = liveReference(ref, &base);
  if (var == nullptr) return R_NilValue;
  switch (base) {
    case VT_R8:
      return Rf_ScalarReal(*V_R8REF(var));
    case VT_I4:
      return Rf_ScalarInteger(*V_I4REF(var));
    default:
      return Rf_ScalarLogical(*V_BOOLREF(var) != 0);
  }
}

extern "C" SEXP R_setDynamicVariantValue(SEXP ref, SEXP val) {
  VARTYPE base;
  VARIANT* var = liveReference(ref, &base);
  if (var == nullptr) return R_NilValue;
  if (!Rf_isVectorAtomic(val) || XLENGTH(val) == 0)
    Rf_error("A VARIANT reference of type %s takes a value of length 1 or more",
             baseTypeName(base));
  // Coerced as as.integer() and the like would; a value that only becomes
  // NA on the way is refused rather than stored as NA.
  bool wasNA = firstIsNA(val);
  switch (base) {
    case VT_R8: {
      double x = Rf_asReal(val);
      if (ISNAN(x) && !wasNA)
        Rf_error("Can't store that value in a VARIANT reference of type VT_R8");
      *V_R8REF(var) = x;
      break;
    }
    case VT_I4: {
      int x = Rf_asInteger(val);
      if (x == NA_INTEGER && !wasNA)
        Rf_error("Can't store that value in a VARIANT reference of type VT_I4");
      *V_I4REF(var) = x;
      break;
    }
    default: {
      int x = Rf_asLogical(val);
      if (x == NA_LOGICAL && !wasNA)
        Rf_error("Can't store that value in a VARIANT reference of type VT_BOOL");
      *V_BOOLREF(var) = x == 0 ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    }
  }
  return R_NilValue;
}
