#include "server/comObjectDispatch.h"
#include "server/RCOMObject.h"  // for logUnknownNames
#include "server/invokeCall.h"

#include <cstring>

#include "base/callbacks.h"
#include "base/transientMemory.h"  // for RTransientMemory
#include "convert/dispatchBinder.h"
#include "server/comBoundary.h"
#include "server/memberNames.h"

namespace {

// The table's elements, in the order R's memberTable() lists them.
enum TableSlot { keysSlot, methodsSlot, signaturesSlot, propertiesSlot, writableSlot, storeSlot,
                 defaultSlot, enumerateSlot, arraysSlot, dynamicSlot, tableLength };
// Names no member declares get identifiers from here up, far above any
// declared member's position and apart from the standard (negative or 0) ones.
const DISPID firstDynamicID = 0x10000000;
// A method's signature: its formals but "...", their lower-cased names, how
// many come before "...", whether there is one, which want references.
enum SignatureSlot { namesSlot, formalKeysSlot, positionalSlot, dotsSlot, byReferenceSlot };

SEXP slot(SEXP list, int at) { return VECTOR_ELT(list, at); }

R_xlen_t methodCount(SEXP table) { return XLENGTH(slot(table, methodsSlot)); }

R_xlen_t memberCount(SEXP table) { return XLENGTH(slot(table, keysSlot)); }

bool asciiNames(LPOLESTR* name, UINT cNames) {
  for (UINT i = 0; i < cNames; ++i)
    for (const OLECHAR* c = name[i]; c != nullptr && *c != 0; ++c)
      if (*c >= 0x80) return false;
  return true;
}

// Lower-cases a narrow name in place as R's tolower() does: in C for ASCII,
// by R for the rest. May raise an R error.
void lowerCase(char (&name)[memberNameBufferSize]) {
  bool ascii = true;
  for (char* c = name; *c != '\0'; ++c) {
    if ((unsigned char)*c >= 0x80) ascii = false;
    else if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
  }
  if (ascii) return;
  SEXP text = PROTECT(scalarString(name));
  SEXP call = PROTECT(Rf_lang2(Rf_install("tolower"), text));
  SEXP lower = PROTECT(Rf_eval(call, R_BaseEnv));
  const char* narrow = narrowFromR(STRING_ELT(lower, 0));
  if (std::strlen(narrow) < sizeof name) std::strcpy(name, narrow);
  UNPROTECT(3);
}

// The identifier of the key: its position from 1, DISPID_NEWENUM for
// "_newenum" when the object enumerates, else DISPID_UNKNOWN.
DISPID memberID(SEXP table, const char* key) {
  R_xlen_t at = findNarrowName(slot(table, keysSlot), key);
  if (at >= 0) return (DISPID)(at + 1);
  if (slot(table, enumerateSlot) != R_NilValue && std::strcmp(key, "_newenum") == 0)
    return DISPID_NEWENUM;
  return DISPID_UNKNOWN;
}

// ---- arguments -------------------------------------------------------------

bool isOmittedValue(const VARIANT* var) {
  return V_VT(var) == VT_ERROR && V_ERROR(var) == DISP_E_PARAMNOTFOUND;
}

// One argument as the method gets it: an omitted one missing (so its
// default applies), a by-reference variable its value unless the formal
// `name` wants the reference, which then carries the name for its messages.
SEXP argumentFor(VARIANT* var, bool wantsReference, SEXP name) {
  if (V_VT(var) & VT_BYREF) {
    if (wantsReference) {
      SEXP reference = PROTECT(convertArgumentToR(var, ByReference::every));
      if (IS_S4_OBJECT(reference)) R_do_slot_assign(reference, Rf_install("name"), Rf_ScalarString(name));
      UNPROTECT(1);
      return reference;
    }
    VARIANT copy;
    copyReferencedValue(var, &copy);
    if (isOmittedValue(&copy)) return R_MissingArg;
    return convertCopyToR(&copy);
  }
  if (isOmittedValue(var)) return R_MissingArg;
  return convertArgumentToR(var, ByReference::every);
}

// A method's argument: bound to a formal, named for its messages, by
// reference when the formal wants one.
SEXP methodArgument(VARIANT* var, R_xlen_t parameter, const ArgumentBinding& binding) {
  bool bound = parameter >= 0;
  SEXP name = bound ? STRING_ELT(binding.names, parameter) : R_BlankString;
  return argumentFor(var, bound && binding.wantsReference[parameter], name);
}

// How a client's arguments bind to a method's formals: positional ones in
// the client's order to those before "..." that no named argument took, as
// R matches them, then the named ones under their formals' names.
ArgumentBinding methodBinding(SEXP signature) {
  ArgumentBinding binding{ArgumentOrder::client, methodArgument};
  binding.named = NamedArguments::tagged;
  binding.names = slot(signature, namesSlot);
  binding.parameters = XLENGTH(binding.names);
  binding.positionalParameters = INTEGER(slot(signature, positionalSlot))[0];
  binding.variadic = LOGICAL(slot(signature, dotsSlot))[0] != 0;
  binding.wantsReference = LOGICAL(slot(signature, byReferenceSlot));
  return binding;
}

// ---- members ---------------------------------------------------------------

// The identifier R gives a name no member declares, the same for any letter
// case. May raise an R error.
DISPID dynamicMemberID(SEXP dynamic, const char* asked) {
  SEXP name = PROTECT(scalarString(asked));
  DISPID id = (DISPID)Rf_asInteger(callPackage(Callback::dynamicMemberID, {dynamic, name}));
  UNPROTECT(1);
  // Only the dynamic range is R's to give: anything else (NA included) is no name.
  return id >= firstDynamicID ? id : DISPID_UNKNOWN;
}

// The client's call of a dynamic member, answered by the object's handler.
SEXP callDynamicMember(SEXP dynamic, DISPID id, WORD method, DISPPARAMS* parms) {
  SEXP call = PROTECT(invokeCall(callbackSymbol(Callback::callDynamicMember), id, method, parms));
  SEXP last = call;
  while (CDR(last) != R_NilValue) last = CDR(last);
  SETCDR(last, Rf_cons(dynamic, R_NilValue));
  SEXP value = Rf_eval(call, packageNamespace());
  UNPROTECT(1);
  return value;
}

bool isPut(WORD method) { return (method & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }

SEXP propertySymbol(SEXP table, R_xlen_t p) {
  return Rf_installChar(STRING_ELT(slot(table, propertiesSlot), p));
}

SEXP propertyValue(SEXP table, R_xlen_t p) {
  SEXP value = Rf_findVarInFrame(slot(table, storeSlot), propertySymbol(table, p));
  return value == R_UnboundValue ? R_NilValue : value;
}

// A put's checks that need no conversion, in the order clients learn of
// them. The new value is the first argument, named DISPID_PROPERTYPUT:
// the server's common entry refused a named put of anything else.
HRESULT checkPut(SEXP table, R_xlen_t p, DISPPARAMS* parms) {
  if (!LOGICAL(slot(table, writableSlot))[p]) return DISP_E_MEMBERNOTFOUND;
  if (parms->cNamedArgs == 0) return DISP_E_PARAMNOTFOUND;
  if (parms->cArgs != 1) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

// Stores the new value; false, storing nothing, when the client omitted it.
bool putProperty(SEXP table, R_xlen_t p, VARIANT* value) {
  setConversionSite(1);
  SEXP converted = R_NilValue;
  withArrayShape(slot(table, arraysSlot), [&] { converted = argumentFor(value, false, R_BlankString); });
  setConversionSite(conversionOfValue);
  PROTECT(converted);
  bool given = converted != R_MissingArg;
  if (given) Rf_defineVar(propertySymbol(table, p), converted, slot(table, storeSlot));
  UNPROTECT(1);
  return given;
}

// A value a client can call: a server's handle or a "COMIDispatch" reference.
bool isDispatchValue(SEXP value) { return Rf_inherits(value, "COMServer") || ISCOMIDispatch(value); }

// The client's call of a property passed on to the default member of the
// object it holds.
SEXP callDefaultMember(SEXP held, WORD method, DISPPARAMS* parms) {
  SEXP call = PROTECT(invokeCall(callbackSymbol(Callback::callDefaultMember), DISPID_VALUE, method, parms));
  SETCADR(call, held);
  SEXP value = Rf_eval(call, packageNamespace());
  UNPROTECT(1);
  return value;
}

// A new enumerator over what enumerate() gives now.
SEXP enumeration(SEXP table) {
  SEXP items = PROTECT(Rf_lang1(slot(table, enumerateSlot)));
  SEXP value = callPackage(Callback::newEnumerator, {items});
  UNPROTECT(1);
  return value;
}

}  // namespace

SEXP memberTableOf(SEXP definition) {
  if (TYPEOF(definition) != VECSXP || XLENGTH(definition) < 4) return nullptr;
  SEXP table = VECTOR_ELT(definition, 3);
  if (TYPEOF(table) != VECSXP || XLENGTH(table) != tableLength || !Rf_inherits(table, "QuillMemberTable"))
    return nullptr;
  return table;
}

HRESULT memberTableIDs(SEXP table, LPOLESTR* name, UINT cNames, DISPID* id) {
  for (UINT i = 0; i < cNames; ++i) id[i] = DISPID_UNKNOWN;
  bool allFound = true;
  SEXP dynamic = slot(table, dynamicSlot);
  RTransientMemory transient;
  auto lookUp = [&] {
    char key[memberNameBufferSize];
    if (!narrowMemberName(name[0], key)) {
      allFound = false;
      return;
    }
    char asked[memberNameBufferSize];
    std::strcpy(asked, key);
    lowerCase(key);
    DISPID position = memberID(table, key);
    if (position == DISPID_UNKNOWN && dynamic != R_NilValue) position = dynamicMemberID(dynamic, asked);
    if (position == DISPID_UNKNOWN) allFound = false;
    // The default member is known by DISPID_VALUE, as its type information says.
    id[0] = position == INTEGER(slot(table, defaultSlot))[0] ? DISPID_VALUE : position;
    bool method = position >= 1 && position <= methodCount(table);
    SEXP formalKeys = method ? slot(VECTOR_ELT(slot(table, signaturesSlot), position - 1), formalKeysSlot)
                             : R_NilValue;
    for (UINT i = 1; i < cNames; ++i) {
      R_xlen_t at = -1;
      if (method && narrowMemberName(name[i], key)) {
        lowerCase(key);
        at = findNarrowName(formalKeys, key);
      }
      if (at < 0) allFound = false;
      else id[i] = (DISPID)at;
    }
  };
  // ASCII names are lower-cased and found without R; others, and names a
  // dynamic server's R code numbers, need R, which may fail.
  bool evaluated = true;
  if (asciiNames(name, cNames) && dynamic == R_NilValue)
    lookUp();
  else
    evaluated = runTrapped(lookUp);
  if (!allFound) logUnknownNames(name, cNames, id);
  return evaluated && allFound ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT memberTableInvoke(SEXP table, DISPID id, WORD method, DISPPARAMS* parms, VARIANT* var,
                          EXCEPINFO* excep, const char* source, RaisedError* raised) {
  *raised = RaisedError();
  if (id == DISPID_NEWENUM && slot(table, enumerateSlot) != R_NilValue) {
    if (isPut(method)) return DISP_E_MEMBERNOTFOUND;
    if (parms->cArgs > 0) return DISP_E_BADPARAMCOUNT;
    return answerCall([&] { return enumeration(table); }, var, excep, source, raised);
  }
  SEXP dynamic = slot(table, dynamicSlot);
  if (dynamic != R_NilValue && id >= firstDynamicID)
    return answerCall([&] { return callDynamicMember(dynamic, id, method, parms); }, var, excep, source, raised);
  int defaultId = INTEGER(slot(table, defaultSlot))[0];
  R_xlen_t k = id == DISPID_VALUE ? (defaultId == NA_INTEGER ? -1 : defaultId) : id;
  if (k < 1 || k > memberCount(table)) return DISP_E_MEMBERNOTFOUND;
  k -= 1;
  if (k < methodCount(table)) {
    if (isPut(method)) return DISP_E_MEMBERNOTFOUND;
    SEXP signature = VECTOR_ELT(slot(table, signaturesSlot), k);
    ArgumentBinding binding = methodBinding(signature);
    HRESULT refused = refusedArguments(parms, binding);
    if (FAILED(refused)) return refused;
    SEXP fun = VECTOR_ELT(slot(table, methodsSlot), k);
    return answerCall(
        [&] {
          // The server's array shape holds for its arguments, not for what
          // the method's own calls receive.
          SEXP call = R_NilValue;
          withArrayShape(slot(table, arraysSlot), [&] { call = boundCall(fun, nullptr, parms, binding); });
          PROTECT(call);
          SEXP value = Rf_eval(call, R_GlobalEnv);
          UNPROTECT(1);
          return value;
        },
        var, excep, source, raised);
  }
  R_xlen_t p = k - methodCount(table);
  // Arguments given to a property holding an object are its default
  // member's: obj.Items(1) reads, and obj.Items(1) = x writes, an item.
  SEXP held = propertyValue(table, p);
  if (parms->cArgs > (isPut(method) ? 1u : 0u) && isDispatchValue(held))
    return answerCall([&] { return callDefaultMember(held, method, parms); }, var, excep, source, raised);
  if (!isPut(method)) {
    if (parms->cArgs > 0) return DISP_E_BADPARAMCOUNT;
    return answerCall([&] { return held; }, var, excep, source, raised);
  }
  HRESULT refused = checkPut(table, p, parms);
  if (FAILED(refused)) return refused;
  bool given = true;
  HRESULT answered = answerCall(
      [&] {
        given = putProperty(table, p, &parms->rgvarg[0]);
        return R_NilValue;
      },
      var, excep, source, raised);
  return given ? answered : DISP_E_PARAMNOTFOUND;
}

std::string memberTableName(SEXP table, DISPID id) {
  if (id == DISPID_NEWENUM) return "_NewEnum";
  if (id == DISPID_VALUE) id = INTEGER(slot(table, defaultSlot))[0];
  if (id >= 1 && id <= memberCount(table)) {
    R_xlen_t k = id - 1;
    SEXP methodNames = Rf_getAttrib(slot(table, methodsSlot), R_NamesSymbol);
    if (k >= methodCount(table)) return CHAR(STRING_ELT(slot(table, propertiesSlot), k - methodCount(table)));
    return CHAR(STRING_ELT(methodNames != R_NilValue ? methodNames : slot(table, keysSlot), k));
  }
  SEXP dynamic = slot(table, dynamicSlot);
  if (dynamic == R_NilValue || id < firstDynamicID) return "";
  // The name first asked, which R keeps by identifier.
  std::string name;
  runTrapped([&] {
    SEXP asked = Rf_findVarInFrame(VECTOR_ELT(dynamic, 2), Rf_install(std::to_string((long long)id).c_str()));
    if (TYPEOF(asked) == STRSXP && XLENGTH(asked) == 1) name = CHAR(STRING_ELT(asked, 0));
  });
  return name;
}
