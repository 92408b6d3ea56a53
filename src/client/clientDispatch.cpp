// The IDispatch half of the R-level automation client: name lookups and
// calls made through the object's virtual table, as a script host makes
// them. Every VARIANT and BSTR made here is cleared before the entry point
// returns, also when an R error cuts a conversion short.
#include <cctype>
#include <cstring>

#include "base/COMError.h"
#include "base/argumentRefusal.h"
#include "base/callbacks.h"
#include "base/trap.h"
#include "client/client.h"
#include "client/memberIdCache.h"
#include "convert/converters.h"
#include "refs/handles.h"
#include "refs/ownedCounts.h"  // for deadPointerProblem
#include "registration.h"

namespace {

// Room for n zeroed elements (never null): `few` when they fit, as the
// names and arguments of most calls do, R's transient memory beyond.
template <class T, size_t N>
T* zeroedRoom(T (&few)[N], size_t n) {
  T* room = n <= N ? few : (T*)R_alloc(n, sizeof(T));
  memset(room, 0, n * sizeof(T));
  return room;
}

// What the failure of a client verb (comCall() and the like) names: the
// object and the member, and the names of named arguments the object did
// not know, and the call's kind (0 before one is made); the verb's own call
// is asked for on the way. The verbs that pass `...` on to the member name
// their own arguments with a dot.
struct VerbContext {
  SEXP obj;
  SEXP member;
  SEXP unknownArguments = R_NilValue;
  const char* objArg = "obj";
  const char* nameArg = "name";
  WORD kind = 0;
};

// Evaluates `failing`, a call that raises a "COMError", in the verb's
// context when there is one, which gives the condition the verb's message
// and call: only a failure pays for it.
// A COMStop or comCallFailure replaced by one that returns still leaves
// with an error, of hr's text.
[[noreturn]] void raiseIn(SEXP failing, HRESULT hr, const VerbContext* verb) {
  PROTECT(failing);
  SEXP call = failing;
  if (verb != nullptr) {
    SEXP verbCall = PROTECT(quotedCallerCall());
    SEXP quote = Rf_install("quote");
    SEXP obj = PROTECT(Rf_lang2(quote, verb->obj));
    SEXP member = PROTECT(Rf_lang2(quote, verb->member));
    SEXP kind = PROTECT(Rf_ScalarInteger(verb->kind));
    SEXP objArg = PROTECT(Rf_mkString(verb->objArg));
    call = callbackCall(Callback::withCallContext,
                        {failing, obj, member, verbCall, verb->unknownArguments, kind, objArg});
    UNPROTECT(5);
  }
  PROTECT(call);
  Rf_eval(call, packageNamespace());
  UNPROTECT(2);
  char text[512];
  GetScodeString(hr, text, sizeof text);
  Rf_error("%s", text);
}

// Refuses the value of an argument: for a verb, through the package's
// argumentError() from the verb's call; for the library's own calls, as a
// plain R error of the same text.
[[noreturn]] void refuseArgument(const VerbContext* verb, const char* arg, const char* problem,
                                 const char* conditionClass = nullptr) {
  if (verb != nullptr) refuseCallerArgument(arg, problem, conditionClass);
  Rf_error("`%s` %s", arg, problem);
}

// The pointer a verb's object reaches its interface by: a server handle
// itself, or a reference's "ref"; R's NULL for anything else.
SEXP verbPointer(SEXP obj) {
  if (isServerHandle(obj)) return obj;
  if (IS_S4_OBJECT(obj) && R_has_slot(obj, Rf_install("ref"))) return R_do_slot(obj, Rf_install("ref"));
  return R_NilValue;
}

// A verb's object that reaches nothing, refused in the words of its state.
void checkLive(SEXP obj, const VerbContext* verb) {
  if (const char* problem = deadPointerProblem(verbPointer(obj)))
    refuseArgument(verb, verb != nullptr ? verb->objArg : "obj", problem, "QuillServer_error_released");
}

IDispatch* dispatchOf(SEXP obj, const VerbContext* verb = nullptr) {
  checkLive(obj, verb);
  IDispatch* server = handleServer(obj);
  if (server != nullptr) return server;
  if (!ISCOMIDispatch(obj)) Rf_error("Expected a server handle or a \"COMIDispatch\" reference");
  return static_cast<IDispatch*>(interfaceOf(obj));
}

// The count a verb holds on the object it calls, from resolving it until
// the call has returned: R code run on the way (an argument's conversion
// may call an S3 method) can give back what the R object owns, and must not
// free the object under the call.
class HeldDispatch {
 public:
  explicit HeldDispatch(IDispatch* dispatch) : m_dispatch(dispatch) { m_dispatch->AddRef(); }
  IDispatch* get() const { return m_dispatch; }
  // Gives the count back (once); the object's final release may run R code.
  void letGo() {
    IDispatch* dispatch = m_dispatch;
    m_dispatch = nullptr;
    if (dispatch != nullptr) dispatch->Release();
  }

 private:
  IDispatch* m_dispatch;
};

// Runs work(held) holding a count on the object obj resolves to (refused in
// the verb's words when it reaches none), until work
// lets go of it or ends; an R error that ends it early runs onUnwind (which
// frees what the verb made so far) and gives the count back.
template <class Work, class OnUnwind>
SEXP holdingObject(SEXP obj, const VerbContext* verb, Work&& work, OnUnwind&& onUnwind) {
  HeldDispatch held(dispatchOf(obj, verb));
  SEXP value = R_NilValue;
  guardUnwind([&] { value = work(held); },
              [&] {
                onUnwind();
                held.letGo();
              });
  PROTECT(value);
  held.letGo();
  UNPROTECT(1);
  return value;
}

void nothingToFree() {}

// The package's check of a verb's object, asked of R only for an object
// that fails it, so that its message is the same.
void checkVerbObject(SEXP obj, const char* arg = "obj") {
  if (TYPEOF(obj) == EXTPTRSXP || IS_S4_OBJECT(obj) || Rf_inherits(obj, "COMServer")) return;
  SEXP verbCall = PROTECT(quotedCallerCall());
  SEXP argName = PROTECT(Rf_mkString(arg));
  callPackage(Callback::checkCallable, {obj, verbCall, argName});
  UNPROTECT(2);
}

// ---- A verb's arguments ---------------------------------------------------
// Plain values are read here; anything else goes to the package's own R
// code, which answers as the verb always has, with the same messages.

// R's isTRUE().
bool isTrue(SEXP x) { return TYPEOF(x) == LGLSXP && XLENGTH(x) == 1 && LOGICAL(x)[0] == TRUE; }

// x when it is already of the type, else R's `coercion`(x).
SEXP coercedByR(SEXP x, SEXPTYPE type, const char* coercion) {
  if (TYPEOF(x) == type && !OBJECT(x)) return x;
  SEXP quoted = PROTECT(Rf_lang2(Rf_install("quote"), x));
  SEXP call = PROTECT(Rf_lang2(Rf_install(coercion), quoted));
  SEXP value = Rf_eval(call, R_BaseEnv);
  UNPROTECT(2);
  return value;
}

// The flag of one call kind's name, any case, or 0 for none.
int callKindOfName(const char* name) {
  static const struct {
    const char* name;
    int flag;
  } kinds[] = {{"method", 1}, {"get", 2}, {"put", 4}, {"putref", 8}};
  for (const auto& kind : kinds) {
    size_t i = 0;
    while (name[i] != '\0' && tolower((unsigned char)name[i]) == kind.name[i]) ++i;
    if (name[i] == '\0' && kind.name[i] == '\0') return kind.flag;
  }
  return 0;
}

// A verb's `kind`, a number or call kinds' names, as flags.
SEXP verbKindFlags(SEXP kind) {
  if (!OBJECT(kind) && Rf_xlength(kind) > 0) {
    int flags = NA_INTEGER;
    if ((TYPEOF(kind) == INTSXP || TYPEOF(kind) == REALSXP) && XLENGTH(kind) == 1) {
      flags = Rf_asInteger(kind);
    } else if (TYPEOF(kind) == STRSXP) {
      flags = 0;
      for (R_xlen_t i = 0; i < XLENGTH(kind) && flags != NA_INTEGER; ++i) {
        int flag = STRING_ELT(kind, i) == NA_STRING ? 0 : callKindOfName(CHAR(STRING_ELT(kind, i)));
        flags = flag == 0 ? NA_INTEGER : flags | flag;
      }
    }
    if (flags != NA_INTEGER) return Rf_ScalarInteger(flags);
  }
  SEXP verbCall = PROTECT(quotedCallerCall());
  SEXP flags = callPackage(Callback::callKindFlags, {kind, verbCall});
  UNPROTECT(1);
  return flags;
}

// ---- GetIDsOfNames ---------------------------------------------------------

// Asks for the identifiers of names into ids (as many slots as names) and
// returns the status. The callee's R code sees the caller's handlers, as in
// invoke(); the R error that made one of the package's servers fail the
// lookup is left in *failure (R's NULL when none), protected once.
HRESULT lookUpNames(IDispatch* dispatch, SEXP names, DISPID* ids, SEXP* failure) {
  if (TYPEOF(names) != STRSXP) Rf_error("Names must be a character vector");
  UINT n = (UINT)XLENGTH(names);
  // Every name is narrowed, which can raise an R error, before the first
  // BSTR is made: from there on nothing can, and no guard is needed.
  const char* fewNarrow[8];
  const char** narrow = zeroedRoom(fewNarrow, n);
  for (UINT i = 0; i < n; ++i) {
    SEXP name = STRING_ELT(names, i);
    if (name == NA_STRING) Rf_error("A name may not be NA");
    narrow[i] = narrowFromR(name);
  }
  BSTR fewWide[8];
  BSTR* wide = zeroedRoom(fewWide, n);
  auto freeNames = [&] {
    for (UINT i = 0; i < n; ++i) SysFreeString(wide[i]);
  };
  for (UINT i = 0; i < n; ++i) {
    wide[i] = narrowToBstr(narrow[i]);
    if (wide[i] == nullptr) {
      freeNames();
      Rf_error("Can't create BSTR for '%s'", narrow[i]);
    }
  }
  HRESULT hr;
  SEXP stoppedJump;
  {
    CallerConditions conditions;
    hr = dispatch->GetIDsOfNames(IID_NULL, wide, n, LOCALE_USER_DEFAULT, ids);
    stoppedJump = conditions.stoppedJump();
    *failure = conditions.failedCondition();
    PROTECT(stoppedJump);
    PROTECT(*failure);
  }
  freeNames();
  if (stoppedJump != R_NilValue) R_ContinueUnwind(stoppedJump);
  UNPROTECT(2);
  PROTECT(*failure);
  return hr;
}

// The names among names[1..n-1] whose identifiers the object did not give,
// when it knew the member itself (ids[0]): the named arguments it does not
// take. R's NULL when there are none.
SEXP unknownArgumentNames(SEXP names, const DISPID* ids, R_xlen_t n) {
  if (n < 2 || ids[0] == DISPID_UNKNOWN) return R_NilValue;
  R_xlen_t unknown = 0;
  for (R_xlen_t i = 1; i < n; ++i) unknown += ids[i] == DISPID_UNKNOWN;
  if (unknown == 0) return R_NilValue;
  SEXP found = PROTECT(Rf_allocVector(STRSXP, unknown));
  for (R_xlen_t i = 1, k = 0; i < n; ++i)
    if (ids[i] == DISPID_UNKNOWN) SET_STRING_ELT(found, k++, STRING_ELT(names, i));
  UNPROTECT(1);
  return found;
}

// The call that raises a failure without an EXCEPINFO: through COMStop,
// or, when an R error of the callee's is behind it, through comCallFailure
// with that error as its parent.
SEXP failureCall(HRESULT hr, SEXP parent) {
  if (parent == R_NilValue) return COMErrorCall(hr);
  SEXP code = PROTECT(Rf_ScalarInteger((int)hr));
  SEXP scode = PROTECT(Rf_ScalarInteger(0));
  SEXP call = callbackCall(Callback::comCallFailure, {code, R_NilValue, R_NilValue, scode, parent});
  UNPROTECT(2);
  return call;
}

SEXP dispidVector(const DISPID* ids, R_xlen_t n) {
  SEXP result = Rf_allocVector(INTSXP, n);
  for (R_xlen_t i = 0; i < n; ++i) INTEGER(result)[i] = ids[i];
  return result;
}

// ---- Invoke ----------------------------------------------------------------

// One call's arguments and outcome. The argument VARIANTs live in the
// call's own room or, for many, in R's transient memory; what they hold is
// cleared by clearArguments.
struct DispatchCall {
  DISPID id = DISPID_UNKNOWN;
  WORD kind = DISPATCH_METHOD;
  DISPPARAMS parms{};
  EXCEPINFO excep{};
  UINT argErr = 0;
  VARIANT fewArgs[8];
  DISPID fewNamed[8];
  SEXP fewValues[8];
};

WORD callKind(SEXP kind, const VerbContext* verb) {
  int flags = Rf_asInteger(kind);
  if (flags == NA_INTEGER || flags < 1 || flags > 15)
    refuseArgument(verb, "kind", "must be a combination of the flags 1, 2, 4 and 8");
  return (WORD)flags;
}

DISPID dispidOf(SEXP dispid, const VerbContext* verb) {
  int id = Rf_xlength(dispid) == 1 ? Rf_asInteger(dispid) : NA_INTEGER;
  if (id == NA_INTEGER) refuseArgument(verb, "dispid", "must be one integer, the dispatch identifier");
  return (DISPID)id;
}

void clearArguments(DISPPARAMS* parms) {
  for (UINT i = 0; i < parms->cArgs; ++i) VariantClear(&parms->rgvarg[i]);
}

// Makes room in call for cArgs arguments, the first cNamed of them named
// (their identifiers to be filled in); gives the room for their R values,
// to be filled in rgvarg order and converted by convertArguments.
SEXP* argumentRoom(DispatchCall* call, UINT cArgs, UINT cNamed) {
  DISPPARAMS* parms = &call->parms;
  // Zeroed, that is VT_EMPTY, so that clearing an element a failed
  // conversion wrote nothing into (or only its type) is harmless.
  parms->rgvarg = zeroedRoom(call->fewArgs, cArgs);
  parms->rgdispidNamedArgs = cNamed > 0 ? zeroedRoom(call->fewNamed, cNamed) : nullptr;
  parms->cNamedArgs = cNamed;
  parms->cArgs = 0;
  return zeroedRoom(call->fewValues, cArgs);
}

// Converts values into parms's room. parms->cArgs counts what is converted
// so far: an R error in element i leaves 0..i for the verb's guard to clear.
void convertArguments(const SEXP* values, UINT cArgs, DISPPARAMS* parms) {
  while (parms->cArgs < cArgs) {
    UINT i = parms->cArgs++;
    convertArgumentToCOM(values[i], &parms->rgvarg[i]);
  }
}

// Fills call's arguments from args (in rgvarg order) and named.
void prepareArguments(SEXP args, SEXP named, DispatchCall* call, const VerbContext* verb) {
  if (args != R_NilValue && TYPEOF(args) != VECSXP) Rf_error("Arguments must be a list");
  if (named != R_NilValue && TYPEOF(named) != INTSXP)
    Rf_error("Named-argument identifiers must be integers");
  UINT cArgs = (UINT)Rf_xlength(args);
  UINT cNamed = (UINT)Rf_xlength(named);
  if (cNamed > cArgs) refuseArgument(verb, "named", "has more named-argument identifiers than there are arguments");
  SEXP* values = argumentRoom(call, cArgs, cNamed);
  for (UINT i = 0; i < cNamed; ++i) call->parms.rgdispidNamedArgs[i] = INTEGER(named)[i];
  for (UINT i = 0; i < cArgs; ++i) values[i] = VECTOR_ELT(args, i);
  convertArguments(values, cArgs, &call->parms);
}

void freeExcepInfo(EXCEPINFO* excep) {
  SysFreeString(excep->bstrSource);
  SysFreeString(excep->bstrDescription);
  SysFreeString(excep->bstrHelpFile);
  excep->bstrSource = excep->bstrDescription = excep->bstrHelpFile = nullptr;
}

bool isEmptyText(BSTR text) { return text == nullptr || text[0] == 0; }

// A failure the callee described in no EXCEPINFO is described by the error
// information it published, as the platform's languages read it: through
// ISupportErrorInfo, for IDispatch, and the thread's error object.
void describeFromErrorInfo(IDispatch* dispatch, EXCEPINFO* excep) {
  if (!isEmptyText(excep->bstrDescription)) return;
  BSTR source = nullptr, description = nullptr;
  if (!takePublishedErrorInfo(dispatch, &source, &description)) return;
  if (isEmptyText(description)) {
    SysFreeString(source);
    SysFreeString(description);
    return;
  }
  SysFreeString(excep->bstrDescription);
  excep->bstrDescription = description;
  if (isEmptyText(excep->bstrSource)) {
    SysFreeString(excep->bstrSource);
    excep->bstrSource = source;
  } else {
    SysFreeString(source);
  }
}

// The call itself; the callee traps its own R errors. Its R code sees the
// caller's condition handlers; a jump of that code towards them, stopped in
// the callee, is left in *stoppedJump (R's NULL when none), for the caller
// to continue when the call's resources are freed, and the R error that
// made one of the package's servers fail the call in *failure (R's NULL
// when none); each protected once. With describeFailure, a failure the
// callee described in no EXCEPINFO is described by the error information
// it published, read while the object is still held. The verb's count on
// the object goes back once the call has returned.
HRESULT invoke(HeldDispatch& held, DispatchCall* call, VARIANT* result, bool passExcep,
               SEXP* stoppedJump, SEXP* failure, bool describeFailure) {
  HRESULT hr;
  {
    CallerConditions conditions;
    hr = held.get()->Invoke(call->id, IID_NULL, LOCALE_USER_DEFAULT, call->kind, &call->parms,
                            result, passExcep ? &call->excep : nullptr, &call->argErr);
    *stoppedJump = PROTECT(conditions.stoppedJump());
    *failure = PROTECT(conditions.failedCondition());
  }
  if (describeFailure && passExcep && FAILED(hr)) describeFromErrorInfo(held.get(), &call->excep);
  held.letGo();
  return hr;
}

// Continues a jump the callee stopped (see invoke), dropping what the call
// answered.
void continueStoppedJump(SEXP stoppedJump, VARIANT* result, EXCEPINFO* excep) {
  if (stoppedJump == R_NilValue) return;
  if (result != nullptr) VariantClear(result);
  freeExcepInfo(excep);
  R_ContinueUnwind(stoppedJump);
}

SEXP bstrToR(BSTR text) { return text == nullptr ? R_NilValue : scalarString(FromBstr(text)); }

// The EXCEPINFO's source, description and scode as a named list; its BSTRs
// are freed, also when an R error cuts the conversion short.
SEXP takeExcepInfo(EXCEPINFO* excep) {
  if (excep->pfnDeferredFillIn != nullptr) excep->pfnDeferredFillIn(excep);
  SEXP fields = R_NilValue;
  guardUnwind(
      [&] {
        SEXP source = PROTECT(bstrToR(excep->bstrSource));
        SEXP description = PROTECT(bstrToR(excep->bstrDescription));
        SEXP scode = PROTECT(Rf_ScalarInteger((int)excep->scode));
        fields = namedList({{"source", source}, {"description", description}, {"scode", scode}});
        UNPROTECT(3);
      },
      [&] { freeExcepInfo(excep); });
  freeExcepInfo(excep);
  return fields;
}

// Raises the failure of a call: with the callee's description or error
// code, or the R error behind it (parent), through the package's
// comCallFailure, without them through COMError.
[[noreturn]] void raiseFailure(HRESULT hr, EXCEPINFO* excep, SEXP parent, const VerbContext* verb) {
  SCODE scode = excep->scode;
  SEXP fields = PROTECT(takeExcepInfo(excep));
  SEXP description = VECTOR_ELT(fields, 1);
  if ((description == R_NilValue || CHAR(STRING_ELT(description, 0))[0] == '\0') && scode == 0)
    raiseIn(failureCall(hr, parent), hr, verb);
  SEXP code = PROTECT(Rf_ScalarInteger((int)hr));
  raiseIn(callbackCall(Callback::comCallFailure,
                       {code, description, VECTOR_ELT(fields, 0), VECTOR_ELT(fields, 2), parent}),
          hr, verb);
}

// The arguments as the callee left them, each moved into an R-held VARIANT
// that keeps the R argument it came from alive (a by-reference VARIANT
// points into it).
void takeArguments(SEXP args, SEXP held, DISPPARAMS* parms) {
  for (UINT i = 0; i < parms->cArgs; ++i) {
    SEXP holder = VECTOR_ELT(held, i);
    *rHeldVariant(holder) = parms->rgvarg[i];
    VariantInit(&parms->rgvarg[i]);
    R_SetExternalPtrProtected(holder, VECTOR_ELT(args, i));
  }
}

// R-held VARIANTs for a raw call's result and arguments, made before any
// VARIANT holds anything.
SEXP emptyHeldVariants(R_xlen_t n) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) SET_VECTOR_ELT(list, i, makeRHeldVariant(allocHeapVariant()));
  UNPROTECT(1);
  return list;
}

// One Invoke of call.id with the arguments prepare() places into call (from
// args, in rgvarg order), raising the failure; the result converted to R,
// or with rawResult the result and the arguments as R-held VARIANTs.
template <class Prepare>
SEXP invokeAndAnswer(HeldDispatch& held, DispatchCall* call, SEXP args, bool rawResult,
                     bool withResult, const VerbContext* verb, Prepare&& prepare) {
  SEXP heldArgs = PROTECT(rawResult ? emptyHeldVariants(Rf_xlength(args)) : R_NilValue);
  SEXP heldResult = PROTECT(rawResult ? makeRHeldVariant(allocHeapVariant()) : R_NilValue);
  VARIANT local;
  VariantInit(&local);
  VARIANT* result = nullptr;
  if (withResult) result = rawResult ? rHeldVariant(heldResult) : &local;

  prepare();
  SEXP stoppedJump, failure;
  HRESULT hr = invoke(held, call, result, true, &stoppedJump, &failure, true);
  if (rawResult)
    takeArguments(args, heldArgs, &call->parms);
  else
    clearArguments(&call->parms);
  continueStoppedJump(stoppedJump, result, &call->excep);

  if (FAILED(hr)) {
    // A callee that failed has no result to give; a result it wrote anyway
    // is not the client's to keep.
    if (result != nullptr) VariantClear(result);
    raiseFailure(hr, &call->excep, failure, verb);
  }
  // EXCEPINFO is the callee's to fill only on DISP_E_EXCEPTION, but some
  // fill it for other codes too: none of it is kept.
  freeExcepInfo(&call->excep);

  SEXP value;
  if (rawResult)
    value = namedList({{"value", withResult ? heldResult : R_NilValue}, {"args", heldArgs}});
  else
    value = withResult ? convertResultToR(&local) : R_NilValue;
  UNPROTECT(4);
  return value;
}

bool isNamedArgument(SEXP argNames, R_xlen_t i) {
  return argNames != R_NilValue && CHAR(STRING_ELT(argNames, i))[0] != '\0';
}

// The member's name followed by the names of the named arguments.
SEXP namesToLookUp(SEXP name, SEXP args, R_xlen_t namedCount, const VerbContext* verb) {
  SEXP member = PROTECT(TYPEOF(name) == STRSXP ? name : Rf_coerceVector(name, STRSXP));
  if (XLENGTH(member) != 1 || STRING_ELT(member, 0) == NA_STRING)
    refuseArgument(verb, verb != nullptr ? verb->nameArg : "name", "must be one string, the member's name");
  if (namedCount == 0) {
    UNPROTECT(1);
    return member;
  }
  SEXP argNames = Rf_getAttrib(args, R_NamesSymbol);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, namedCount + 1));
  SET_STRING_ELT(names, 0, STRING_ELT(member, 0));
  R_xlen_t k = 1;
  for (R_xlen_t i = 0; i < XLENGTH(args); ++i)
    if (isNamedArgument(argNames, i)) SET_STRING_ELT(names, k++, STRING_ELT(argNames, i));
  UNPROTECT(2);
  return names;
}

}  // namespace

// comIDs(): the member's identifier and its arguments'.
extern "C" SEXP R_comIDs(SEXP obj, SEXP names) {
  checkVerbObject(obj);
  names = PROTECT(coercedByR(names, STRSXP, "as.character"));
  VerbContext verb{obj, names};
  SEXP value = holdingObject(obj, &verb, [&](HeldDispatch& held) {
    R_xlen_t n = XLENGTH(names);
    for (R_xlen_t i = 0; i < n; ++i)
      if (STRING_ELT(names, i) == NA_STRING) refuseArgument(&verb, "names", "may not hold NA");
    DISPID fewIds[8];
    DISPID* ids = zeroedRoom(fewIds, n);
    for (R_xlen_t i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
    SEXP failure;
    HRESULT hr = lookUpNames(held.get(), names, ids, &failure);
    held.letGo();
    if (FAILED(hr)) {
      verb.member = PROTECT(Rf_ScalarString(n > 0 ? STRING_ELT(names, 0) : NA_STRING));
      verb.unknownArguments = PROTECT(unknownArgumentNames(names, ids, n));
      raiseIn(failureCall(hr, failure), hr, &verb);
    }
    UNPROTECT(1);
    return dispidVector(ids, n);
  }, nothingToFree);
  UNPROTECT(1);
  return value;
}

// The status of a GetIDsOfNames and the identifier slots as it left them,
// filled with `initial` before the call.
extern "C" SEXP R_comIDsStatus(SEXP obj, SEXP names, SEXP initial) {
  return holdingObject(obj, nullptr, [&](HeldDispatch& held) {
    R_xlen_t n = Rf_xlength(names);
    if (TYPEOF(initial) != INTSXP || XLENGTH(initial) != n)
      Rf_error("Give one initial integer for each name");
    DISPID fewIds[8];
    DISPID* ids = zeroedRoom(fewIds, n);
    for (R_xlen_t i = 0; i < n; ++i) ids[i] = INTEGER(initial)[i];
    SEXP failure;
    HRESULT hr = lookUpNames(held.get(), names, ids, &failure);
    held.letGo();
    SEXP status = PROTECT(Rf_ScalarReal(hr));
    SEXP found = PROTECT(dispidVector(ids, n));
    SEXP result = namedList({{"status", status}, {"ids", found}});
    UNPROTECT(3);
    return result;
  }, nothingToFree);
}

// One Invoke of dispid on the object obj resolves to, with args (in rgvarg
// order) and named, failing in the verb's context when there is one.
SEXP invokeById(SEXP obj, SEXP dispid, SEXP kind, SEXP args, SEXP named, bool raw, bool withResult,
                const VerbContext* verb) {
  DispatchCall call;
  return holdingObject(obj, verb, [&](HeldDispatch& held) {
    call.id = dispidOf(dispid, verb);
    call.kind = callKind(kind, verb);
    return invokeAndAnswer(held, &call, args, raw, withResult, verb,
                           [&] { prepareArguments(args, named, &call, verb); });
  }, [&] { clearArguments(&call.parms); });
}

// The library's own Invoke by identifier: a failure is the server's, as it
// answered.
extern "C" SEXP R_comInvoke(SEXP obj, SEXP dispid, SEXP kind, SEXP args, SEXP named, SEXP raw,
                            SEXP wantResult) {
  return invokeById(obj, dispid, kind, args, named, Rf_asLogical(raw) == TRUE,
                    Rf_asLogical(wantResult) == TRUE, nullptr);
}

// comInvoke() and the verbs built on it: `result` NULL asks for a result
// unless the call is a put; objArg is the verb's name for its object.
extern "C" SEXP R_comInvokeVerb(SEXP obj, SEXP dispid, SEXP kind, SEXP args, SEXP named,
                                SEXP raw, SEXP wantResult, SEXP objArg) {
  const char* objName = CHAR(STRING_ELT(objArg, 0));
  checkVerbObject(obj, objName);
  SEXP flags = PROTECT(verbKindFlags(kind));
  // A failure names the identifier as given.
  VerbContext verb{obj, dispid};
  verb.objArg = objName;
  verb.kind = (WORD)Rf_asInteger(flags);
  dispid = PROTECT(coercedByR(dispid, INTSXP, "as.integer"));
  args = PROTECT(coercedByR(args, VECSXP, "as.list"));
  named = PROTECT(named == R_NilValue ? named : coercedByR(named, INTSXP, "as.integer"));
  bool withResult = wantResult == R_NilValue ? (Rf_asInteger(flags) & 12) == 0 : isTrue(wantResult);
  SEXP value = invokeById(obj, dispid, flags, args, named, isTrue(raw), withResult, &verb);
  UNPROTECT(4);
  return value;
}

// A call by member name, in one step: the named arguments among args are
// looked up with the name and placed first, the positional ones after
// them, last first; a put's value (`put`, a list of one, or NULL) goes
// before all of them as DISPID_PROPERTYPUT. Puts ask for no result.
extern "C" SEXP R_comCallByName(SEXP obj, SEXP name, SEXP kind, SEXP args, SEXP put) {
  VerbContext verb{obj, name};
  verb.objArg = ".obj";
  verb.nameArg = ".name";
  checkVerbObject(obj, verb.objArg);
  DispatchCall call;
  return holdingObject(obj, &verb, [&](HeldDispatch& held) {
    call.kind = callKind(kind, &verb);
    verb.kind = call.kind;
    if (TYPEOF(args) != VECSXP) Rf_error("Arguments must be a list");
    UINT n = (UINT)XLENGTH(args);
    SEXP argNames = Rf_getAttrib(args, R_NamesSymbol);
    UINT namedCount = 0;
    for (UINT i = 0; i < n; ++i) namedCount += isNamedArgument(argNames, i);

    SEXP names = PROTECT(namesToLookUp(name, args, namedCount, &verb));
    DISPID fewIds[8];
    DISPID* ids = zeroedRoom(fewIds, namedCount + 1);
    for (UINT i = 0; i <= namedCount; ++i) ids[i] = DISPID_UNKNOWN;
    // A member called without named arguments is looked up once; named
    // arguments are looked up with it every time.
    SEXP ptr = verbPointer(obj);
    SEXP member = STRING_ELT(names, 0);
    if (namedCount == 0) ids[0] = keptMemberId(ptr, member);
    if (ids[0] == DISPID_UNKNOWN) {
      SEXP failure;
      HRESULT hr = lookUpNames(held.get(), names, ids, &failure);
      if (FAILED(hr)) {
        held.letGo();
        verb.unknownArguments = PROTECT(unknownArgumentNames(names, ids, namedCount + 1));
        raiseIn(failureCall(hr, failure), hr, &verb);
      }
      UNPROTECT(1);  // failure, R's NULL
      if (namedCount == 0) keepMemberId(ptr, held.get(), member, ids[0]);
    }
    call.id = ids[0];

    UINT puts = put == R_NilValue ? 0 : 1;
    auto placeArguments = [&] {
      SEXP* values = argumentRoom(&call, n + puts, namedCount + puts);
      DISPID* namedIds = call.parms.rgdispidNamedArgs;
      UINT k = 0;
      if (puts) {
        values[k] = VECTOR_ELT(put, 0);
        namedIds[k++] = DISPID_PROPERTYPUT;
      }
      for (UINT i = 0; i < n; ++i)
        if (isNamedArgument(argNames, i)) {
          values[k] = VECTOR_ELT(args, i);
          namedIds[k] = ids[k - puts + 1];
          ++k;
        }
      for (UINT i = n; i-- > 0;)
        if (!isNamedArgument(argNames, i)) values[k++] = VECTOR_ELT(args, i);
      convertArguments(values, n + puts, &call.parms);
    };
    SEXP value = invokeAndAnswer(held, &call, args, false, (call.kind & 12) == 0, &verb,
                                 placeArguments);
    UNPROTECT(1);
    return value;
  }, [&] { clearArguments(&call.parms); });
}

// A call's status and what it left, for seeing exactly what a server
// answers: `result` is an R-held VARIANT given as the result (NULL for none;
// one that holds no resource, since a callee writes over it without
// clearing), and with passExcep FALSE no EXCEPINFO is passed. Gives the
// status, the EXCEPINFO's fields (NULL without one) and the argument-error
// index.
extern "C" SEXP R_comInvokeStatus(SEXP obj, SEXP dispid, SEXP kind, SEXP args, SEXP named,
                                  SEXP result, SEXP passExcep) {
  DispatchCall call;
  return holdingObject(obj, nullptr, [&](HeldDispatch& held) {
    call.id = dispidOf(dispid, nullptr);
    call.kind = callKind(kind, nullptr);
    VARIANT* var = nullptr;
    if (result != R_NilValue) {
      var = rHeldVariant(result);
      if (var == nullptr) Rf_error("The result must be an R-held VARIANT or NULL");
    }
    bool withExcep = Rf_asLogical(passExcep) == TRUE;

    prepareArguments(args, named, &call, nullptr);
    SEXP stoppedJump, failure;
    HRESULT hr = invoke(held, &call, var, withExcep, &stoppedJump, &failure, false);
    clearArguments(&call.parms);
    continueStoppedJump(stoppedJump, var, &call.excep);

    SEXP fields = PROTECT(withExcep ? takeExcepInfo(&call.excep) : R_NilValue);
    SEXP status = PROTECT(Rf_ScalarReal(hr));
    SEXP argErr = PROTECT(Rf_ScalarInteger((int)call.argErr));
    SEXP answer = namedList({{"status", status}, {"excepinfo", fields}, {"argErr", argErr}});
    UNPROTECT(5);
    return answer;
  }, [&] { clearArguments(&call.parms); });
}

extern const R_CallMethodDef dispatchCallMethods[] = {
    QUILL_CALL(R_comIDs, 2),
    QUILL_CALL(R_comIDsStatus, 3),
    QUILL_CALL(R_comInvoke, 7),
    QUILL_CALL(R_comInvokeVerb, 8),
    QUILL_CALL(R_comInvokeStatus, 7),
    QUILL_CALL(R_comCallByName, 5),
    {nullptr, nullptr, 0},
};
