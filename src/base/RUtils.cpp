#include "base/RUtils.h"

#include <cstdio>
#include <cstring>

#include "base/preserved.h"  // for preservedForever
#include "base/strings.h"  // for mkCharNarrow and narrowFromR

// ---- R value helpers -------------------------------------------------------

SEXP scalarLogical(Rboolean v) {
  SEXP ans = Rf_allocVector(LGLSXP, 1);
  LOGICAL(ans)[0] = v;
  return ans;
}

SEXP scalarReal(double v) {
  SEXP ans = Rf_allocVector(REALSXP, 1);
  REAL(ans)[0] = v;
  return ans;
}

SEXP scalarInteger(int v) {
  SEXP ans = Rf_allocVector(INTSXP, 1);
  INTEGER(ans)[0] = v;
  return ans;
}

SEXP scalarString(const char* v) {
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

SEXP namedList(std::initializer_list<std::pair<const char*, SEXP>> fields) {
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

SEXP packageNamespace() {
  static SEXP ns = nullptr;
  if (ns == nullptr) {
    SEXP name = PROTECT(Rf_mkString("QuillServer"));
    ns = preservedForever(R_FindNamespace(name));
    UNPROTECT(1);
  }
  return ns;
}

const char* getRString(SEXP str, int which) { return narrowFromR(STRING_ELT(str, which)); }
