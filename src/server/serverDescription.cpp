// The entry point through which R code describes a server: the list the
// package's describe functions build becomes the server's TypeDescription.
#include <cstring>
#include <memory>

#include "base/oleText.h"
#include "base/trap.h"
#include "platform/typeinfo_limits.h"  // for kMostTypeMembers, kMostMemberParameters
#include "registration.h"
#include "server/RCOMObject.h"
#include "server/serverHandles.h"
#include "base/typeDescription.h"

namespace {

SEXP field(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(list) != VECSXP || TYPEOF(names) != STRSXP) Rf_error("A server description must be a named list");
  // The first of duplicate names wins. A missing name is an R error, not a null result, so callers
  // use the value without a test.
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  Rf_error("A server description has no \"%s\"", name);
}

OleText textField(SEXP list, const char* name) {
  SEXP value = field(list, name);
  // An empty string passes; only NA, another type or another length is refused.
  if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
    Rf_error("A server description's \"%s\" must be one string", name);
  return oleTextFromR(STRING_ELT(value, 0));
}

// A GUID from its braced text form.
GUID guidField(SEXP list, const char* name) {
  OleText text = textField(list, name);
  GUID guid;
  if (FAILED(CLSIDFromString(text.c_str(), &guid)))
    Rf_error("A server description's \"%s\" must be a GUID in braces", name);
  return guid;
}

int integerField(SEXP list, const char* name) {
  SEXP value = field(list, name);
  // The type must be integer exactly: 5L passes, but 5, a double in R, is an error.
  if (TYPEOF(value) != INTSXP || XLENGTH(value) != 1 || INTEGER(value)[0] == NA_INTEGER)
    Rf_error("A server description's \"%s\" must be one integer", name);
  return INTEGER(value)[0];
}

// n is the number of parameter names. A member without parameters still needs logical(0) and
// integer(0) here, as NULL has another type.
void checkVector(SEXP value, SEXPTYPE type, R_xlen_t n, const char* name) {
  if (TYPEOF(value) != type || XLENGTH(value) != n)
    Rf_error("A member description's \"%s\" must give one value per parameter", name);
}

// Fills m, which already belongs to the description, so that an R error
// here strands nothing: the description is deleted whole.
void memberFromR(SEXP member, MemberDescription& m) {
  m.name = textField(member, "name");
  m.id = integerField(member, "id");
  int kind = integerField(member, "kind");
  if (kind != INVOKE_FUNC && kind != INVOKE_PROPERTYGET && kind != INVOKE_PROPERTYPUT &&
      kind != INVOKE_PROPERTYPUTREF)
    Rf_error("A member's kind must be one of the platform's INVOKEKIND values");
  m.kind = (INVOKEKIND)kind;
  SEXP names = field(member, "params");
  R_xlen_t n = Rf_isNull(names) ? 0 : XLENGTH(names);
  if ((size_t)n > kMostMemberParameters)
    Rf_error("A member description has more parameters than type information can describe");
  if (n > 0 && TYPEOF(names) != STRSXP) Rf_error("A member's \"params\" must be names");
  SEXP optional = field(member, "optional");
  SEXP types = field(member, "types");
  checkVector(optional, LGLSXP, n, "optional");
  checkVector(types, INTSXP, n, "types");
  for (R_xlen_t i = 0; i < n; ++i) {
    m.parameters.emplace_back();
    ParameterDescription& p = m.parameters.back();
    p.name = oleTextFromR(STRING_ELT(names, i));
    p.optional = LOGICAL(optional)[i] == TRUE;
    p.type = (VARTYPE)INTEGER(types)[i];
  }
  m.vararg = Rf_asLogical(field(member, "vararg")) == TRUE;
  m.result = (VARTYPE)integerField(member, "result");
  m.help = textField(member, "help");
  m.flags = (WORD)integerField(member, "flags");
}

void membersFromR(SEXP members, std::vector<MemberDescription>* out) {
  if (TYPEOF(members) != VECSXP) Rf_error("A server description's members and events must be lists");
  // R code refuses such a definition, or serves it undescribed: a count
  // past the limits would wrap in the type information's words.
  if ((size_t)XLENGTH(members) > kMostTypeMembers)
    Rf_error("A server description has more members than type information can describe");
  for (R_xlen_t i = 0; i < XLENGTH(members); ++i) {
    out->emplace_back();
    memberFromR(VECTOR_ELT(members, i), out->back());
  }
}

// list(name, names, values, ids): the constants' names, values (doubles,
// whole and in the LONG range) and member identifiers.
// Fills e, which already belongs to the description, as memberFromR does.
void enumerationFromR(SEXP enumeration, EnumDescription& e) {
  e.name = textField(enumeration, "name");
  SEXP names = field(enumeration, "names");
  SEXP values = field(enumeration, "values");
  SEXP ids = field(enumeration, "ids");
  if (TYPEOF(names) != STRSXP || TYPEOF(values) != REALSXP || TYPEOF(ids) != INTSXP ||
      XLENGTH(values) != XLENGTH(names) || XLENGTH(ids) != XLENGTH(names))
    Rf_error("An enumeration's \"names\", \"values\" and \"ids\" must give one value per constant");
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i) {
    double value = REAL(values)[i];
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != (double)(LONG)value)
      Rf_error("An enumeration's values must be whole numbers of 32 bits");
    e.constants.push_back({OleText(), value, (MEMBERID)INTEGER(ids)[i]});
    e.constants.back().name = oleTextFromR(STRING_ELT(names, i));
  }
}

void fill(TypeDescription* d, SEXP list) {
  d->name = textField(list, "name");
  d->help = textField(list, "help");
  d->interfaceId = guidField(list, "interfaceId");
  d->className = textField(list, "className");
  d->classId = guidField(list, "classId");
  d->libraryName = textField(list, "libraryName");
  d->libraryHelp = textField(list, "libraryHelp");
  d->libraryId = guidField(list, "libraryId");
  membersFromR(field(list, "members"), &d->members);
  d->eventsName = textField(list, "eventsName");
  d->eventsId = guidField(list, "eventsId");
  membersFromR(field(list, "events"), &d->events);
  SEXP enumerations = field(list, "enumerations");
  if (TYPEOF(enumerations) != VECSXP) Rf_error("A server description's enumerations must be a list");
  for (R_xlen_t i = 0; i < XLENGTH(enumerations); ++i) {
    d->enumerations.emplace_back();
    enumerationFromR(VECTOR_ELT(enumerations, i), d->enumerations.back());
  }
}

}  // namespace

// Gives the server of handle the description R code built for it.
extern "C" SEXP R_describeServer(SEXP handle, SEXP description) {
  RCOMObject* server = anyServerFromHandle(handle);
  if (server == nullptr) Rf_error("Expected a server handle");
  if (TYPEOF(description) != VECSXP) Rf_error("A server description must be a list");
  auto* made = new TypeDescription();
  // The description is filled apart from the server, which is touched only after the last field
  // has been read. An R error part way therefore deletes the unfinished one and leaves the server
  // as it was.
  guardUnwind([&] { fill(made, description); }, [&] { delete made; });
  // The identifier is copied into the server's events, so it does not depend on how long the
  // description lives. From the next line on the shared pointer owns the description, and nothing
  // here may delete it.
  server->events().declare(made->eventsId);
  server->typeInfo().describe(std::shared_ptr<const TypeDescription>(made));
  return handle;
}

// The functions an environment server serves: the list its generator made.
extern "C" SEXP R_heldFunctions(SEXP handle) {
  // The cast of a null pointer gives null, so a handle without a server and a server of another
  // kind both end in this error.
  RCOMObject* server = anyServerFromHandle(handle);
  if (dynamic_cast<RCOMEnvironmentObject*>(server) == nullptr) Rf_error("Expected an environment server");
  return server->R_getObject();
}

// How many members one type, and parameters one member, can have in type
// information: list(members, parameters).
extern "C" SEXP R_typeInfoLimits() {
  SEXP members = PROTECT(Rf_ScalarInteger((int)kMostTypeMembers));
  SEXP parameters = PROTECT(Rf_ScalarInteger((int)kMostMemberParameters));
  SEXP limits = namedList({{"members", members}, {"parameters", parameters}});
  UNPROTECT(2);
  return limits;
}

extern const R_CallMethodDef serverDescriptionCallMethods[] = {
    QUILL_CALL(R_describeServer, 2),
    QUILL_CALL(R_typeInfoLimits, 0),
    QUILL_CALL(R_heldFunctions, 1),
    {nullptr, nullptr, 0},
};
