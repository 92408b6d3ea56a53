#include "RUtils.h"

#include <cstdio>
#include <cstring>

#include "converters.h"
#include "errorLog.h"
#include "ownedCounts.h"

// ---- R value helpers -------------------------------------------------------

SEXP R_scalarLogical(Rboolean v) {
  SEXP ans = Rf_allocVector(LGLSXP, 1);
  LOGICAL(ans)[0] = v;
  return ans;
}

SEXP R_scalarReal(double v) {
  SEXP ans = Rf_allocVector(REALSXP, 1);
  REAL(ans)[0] = v;
  return ans;
}

SEXP R_scalarInteger(int v) {
  SEXP ans = Rf_allocVector(INTSXP, 1);
  INTEGER(ans)[0] = v;
  return ans;
}

SEXP R_scalarString(const char* v) {
  SEXP ans = PROTECT(Rf_allocVector(STRSXP, 1));
  if (v != nullptr) SET_STRING_ELT(ans, 0, mkCharNarrow(v));
  UNPROTECT(1);
  return ans;
}

namespace {

enum class Membership { no, yes, unknown };

bool isOneString(SEXP x) { return TYPEOF(x) == STRSXP && XLENGTH(x) == 1; }

// The value bound to symbol in env, looked up without evaluating anything:
// a lazily loaded one is a promise, usable once forced.
SEXP boundValue(SEXP env, SEXP symbol) {
  SEXP value = Rf_findVarInFrame(env, symbol);
  if (TYPEOF(value) == PROMSXP) value = PRVALUE(value);
  return value;
}

// methods' cache of class definitions, the one getClassDef() (and so is())
// consults first; null when methods is not loaded.
SEXP classTable() {
  static const SEXP methodsSymbol = Rf_install("methods");
  static const SEXP tableSymbol = Rf_install(".classTable");
  SEXP methods = boundValue(R_NamespaceRegistry, methodsSymbol);
  if (TYPEOF(methods) != ENVSXP) return nullptr;
  SEXP table = boundValue(methods, tableSymbol);
  return TYPEOF(table) == ENVSXP ? table : nullptr;
}

// The cached definition of the class named `name`, from `package` when
// that is not null; null when there is no single such definition (the
// cache holds a list when several packages define the name).
SEXP cachedDefinition(SEXP table, SEXP name, SEXP package) {
  static const SEXP containsSymbol = Rf_install("contains");
  static const SEXP packageSymbol = Rf_install("package");
  SEXP definition = boundValue(table, Rf_installTrChar(name));
  if (!IS_S4_OBJECT(definition) || !R_has_slot(definition, containsSymbol)) return nullptr;
  if (package == nullptr) return definition;
  SEXP its = R_do_slot(definition, packageSymbol);
  if (!isOneString(its) || strcmp(CHAR(STRING_ELT(its, 0)), CHAR(package)) != 0) return nullptr;
  return definition;
}

// is(obj, name) read from the class definitions, without evaluating R
// code, where that answer is certain: the class of obj (its first class,
// for an S3 object) has one cached definition, whose `contains` lists every
// superclass; for an S3 object `name` must be a package's S4 class, the
// case where is() too asks the definitions. A conditional extension (setIs
// with a test) is left to is().
Membership membershipFromDefinitions(SEXP obj, const char* name) {
  static const SEXP containsSymbol = Rf_install("contains");
  static const SEXP packageSymbol = Rf_install("package");
  static const SEXP simpleSymbol = Rf_install("simple");
  SEXP table = classTable();
  SEXP klass = Rf_getAttrib(obj, R_ClassSymbol);
  if (table == nullptr || TYPEOF(klass) != STRSXP || XLENGTH(klass) < 1 ||
      strcmp(name, "ANY") == 0)
    return Membership::unknown;
  bool s4 = IS_S4_OBJECT(obj);
  SEXP package = nullptr;
  if (s4) {
    SEXP its = Rf_getAttrib(klass, R_PackageSymbol);
    if (XLENGTH(klass) != 1) return Membership::unknown;
    if (isOneString(its)) package = STRING_ELT(its, 0);
  }
  SEXP definition = cachedDefinition(table, STRING_ELT(klass, 0), package);
  if (definition == nullptr) return Membership::unknown;
  if (!s4) {
    SEXP target = cachedDefinition(table, Rf_mkChar(name), nullptr);
    if (target == nullptr) return Membership::unknown;
    SEXP targetPackage = R_do_slot(target, packageSymbol);
    if (!isOneString(targetPackage) || strcmp(CHAR(STRING_ELT(targetPackage, 0)), "methods") == 0)
      return Membership::unknown;
    SEXP targetSupers = Rf_getAttrib(R_do_slot(target, containsSymbol), R_NamesSymbol);
    for (R_xlen_t i = 0; i < Rf_xlength(targetSupers); ++i)
      if (strcmp(CHAR(STRING_ELT(targetSupers, i)), "oldClass") == 0) return Membership::unknown;
  }
  SEXP contains = R_do_slot(definition, containsSymbol);
  SEXP supers = Rf_getAttrib(contains, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(supers); ++i) {
    if (strcmp(CHAR(STRING_ELT(supers, i)), name) != 0) continue;
    SEXP simple = R_do_slot(VECTOR_ELT(contains, i), simpleSymbol);
    return Rf_asLogical(simple) == TRUE ? Membership::yes : Membership::unknown;
  }
  return Membership::no;
}

}  // namespace

Rboolean ISSInstanceOf(SEXP obj, const char* name) {
  // None of the package's classes is a class union or setIs over basic
  // types, so a value without a class attribute is an instance of none, and
  // one whose class attribute names the class is an instance: only the rest
  // needs the definitions, and only what they leave open R's is(), which
  // costs far more than the rest of a conversion.
  if (!OBJECT(obj)) return FALSE;
  if (Rf_inherits(obj, name)) return TRUE;
  Membership known = membershipFromDefinitions(obj, name);
  if (known != Membership::unknown) return (Rboolean)(known == Membership::yes);

  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
  SETCAR(call, Rf_install("is"));
  SETCADR(call, obj);
  SEXP klassName = PROTECT(Rf_mkString(name));
  SETCADDR(call, klassName);
  // The namespace imports methods: this is methods' is(), whatever a user
  // has called is.
  SEXP answer = Rf_eval(call, packageNamespace());
  Rboolean result = (Rboolean)(Rf_asLogical(answer) == TRUE);
  UNPROTECT(2);
  return result;
}

Rboolean ISCOMIDispatch(SEXP obj) { return ISSInstanceOf(obj, "COMIDispatch"); }

SEXP R_namedList(std::initializer_list<std::pair<const char*, SEXP>> fields) {
  R_xlen_t n = (R_xlen_t)fields.size();
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  R_xlen_t i = 0;
  for (const auto& field : fields) {
    SET_VECTOR_ELT(list, i, field.second);
    SET_STRING_ELT(names, i, Rf_mkChar(field.first));
    ++i;
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

SEXP R_createList(int n) { return PROTECT(Rf_allocVector(VECSXP, n)); }

void R_letgo(SEXP) { UNPROTECT(1); }

SEXP getRNilValue() { return R_NilValue; }

SEXP packageNamespace() {
  static SEXP ns = nullptr;
  if (ns == nullptr) {
    SEXP name = PROTECT(Rf_mkString("QuillServer"));
    ns = R_FindNamespace(name);
    R_PreserveObject(ns);
    UNPROTECT(1);
  }
  return ns;
}

const char* getRString(SEXP str, int which) { return narrowFromR(STRING_ELT(str, which)); }

SEXP getRNames(SEXP obj) { return Rf_getAttrib(obj, R_NamesSymbol); }

int getRLength(SEXP obj) { return Rf_length(obj); }

SEXP getRListElement(SEXP o, int index) { return VECTOR_ELT(o, index); }

void setRListElement(SEXP o, int index, SEXP el) { SET_VECTOR_ELT(o, index, el); }

int R_typeof(SEXP obj) { return TYPEOF(obj); }

LONG R_integerScalarValue(SEXP obj, int index) { return INTEGER(obj)[index]; }

double R_realScalarValue(SEXP obj, int index) { return REAL(obj)[index]; }

int R_logicalScalarValue(SEXP obj, int index) { return LOGICAL(obj)[index]; }

// ---- COM reference objects -------------------------------------------------

SEXP R_IUnknownSym = nullptr;
SEXP R_IDispatchSym = nullptr;
SEXP R_ITypeLibSym = nullptr;

extern "C" void R_QuillClient_init(DllInfo*) {
  R_IUnknownSym = Rf_install("COMIUnknown");
  R_IDispatchSym = Rf_install("COMIDispatch");
  R_ITypeLibSym = Rf_install("ITypeLib");
}

SEXP R_createRCOMUnknownObject(void* ref, const char* tag) {
  if (ref == nullptr) return R_NilValue;
  SEXP ptr = PROTECT(makeCountingPointer(static_cast<IUnknown*>(ref), Rf_install(tag)));
  SEXP result = createCOMReferenceObject(ptr, tag);
  UNPROTECT(1);
  return result;
}

SEXP createCOMReferenceObject(SEXP ptr, const char* tag) {
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
  SETCAR(call, Rf_install("createCOMReference"));
  SETCADR(call, ptr);
  SEXP className = PROTECT(Rf_mkString(tag));
  SETCADDR(call, className);
  SEXP result = Rf_eval(call, packageNamespace());
  UNPROTECT(2);
  return result;
}

SEXP R_createRTypeLib(void* ref) {
  SEXP ptr = PROTECT(R_MakeExternalPtr(ref, R_ITypeLibSym, R_ITypeLibSym));
  R_RegisterCFinalizer(ptr, R_typelib_finalizer);
  SEXP klass = PROTECT(R_do_MAKE_CLASS("ITypeLib"));
  SEXP instance = PROTECT(Rf_duplicate(R_do_new_object(klass)));
  R_do_slot_assign(instance, Rf_install("ref"), ptr);
  UNPROTECT(3);
  return instance;
}

void* derefQuillPointer(SEXP el) {
  if (TYPEOF(el) != EXTPTRSXP || el == R_NilValue)
    Rf_error("Looking at a COM object that does not have an external pointer in the ref slot");
  void* address = R_ExternalPtrAddr(el);
  if (address == nullptr)
    Rf_error(
        "Quill Reference object is not valid (NULL). This may be due to restoring it from a "
        "previous session.");
  return address;
}

void* getQuillReference(SEXP obj) { return derefQuillPointer(R_do_slot(obj, Rf_install("ref"))); }

void* derefRIDispatch(SEXP obj) { return derefQuillPointer(referencePointer(obj)); }

bool isReferencePointer(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP) return false;
  SEXP tag = R_ExternalPtrTag(ptr);
  static SEXP unknownTag = Rf_install("COMUnknown");
  return tag == R_IDispatchSym || tag == unknownTag;
}

SEXP referencePointer(SEXP obj) {
  SEXP ptr = R_do_slot(obj, Rf_install("ref"));
  // Checked before anything uses the address: a "ref" slot can be given any
  // external pointer from R (a VARIANT's, a server handle). A null one gets
  // the dereferencing's own message.
  if (TYPEOF(ptr) == EXTPTRSXP && R_ExternalPtrAddr(ptr) != nullptr && !isReferencePointer(ptr))
    Rf_error("The ref slot does not hold a COM interface: it was not made by the package");
  return ptr;
}

void registerCOMObject(void* ref, int reg) {
  char key[100];
  snprintf(key, sizeof key, "%p", ref);
  SEXP call = PROTECT(Rf_allocVector(LANGSXP, 3));
  SETCAR(call, Rf_install(".comRegistry"));
  SEXP keyValue = PROTECT(Rf_mkString(key));
  SETCADR(call, keyValue);
  SEXP flag = PROTECT(Rf_ScalarLogical(reg != 0));
  SETCADDR(call, flag);
  Rf_eval(call, packageNamespace());
  UNPROTECT(3);
}

void callGC() {
  SEXP call = PROTECT(Rf_lang1(Rf_install(".gcAll")));
  Rf_eval(call, packageNamespace());
  UNPROTECT(1);
}

void clearQuillObject(SEXP s) {
  stderrLine("Clearing the Quill object\n");
  R_ClearExternalPtr(s);
}

extern "C" void Quill_finalizer(SEXP s) { releaseOwnedCounts(s); }

extern "C" void R_typelib_finalizer(SEXP obj) { R_ClearExternalPtr(obj); }
