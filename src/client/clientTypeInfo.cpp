// The R-level client's view of type information: comTypeInfo() reads an
// object's ITypeInfo through its virtual table into plain C++ first, lets
// go of every interface and structure, and only then makes R values.
#include <memory>
#include <string>
#include <vector>

#include "base/heldInterface.h"
#include "base/oleText.h"
#include "base/trap.h"
#include "client/client.h"
#include "client/clientTypeInfo.h"
#include "client/sourceInterface.h"
#include "client/typeReading.h"
#include "refs/ownedCounts.h"  // for deadPointerProblem
#include "registration.h"

namespace {

OleText takeText(BSTR text) {
  OleText value = text != nullptr ? OleText(text, SysStringLen(text)) : OleText();
  SysFreeString(text);
  return value;
}

HRESULT readDocumentation(ITypeInfo* info, MEMBERID memid, OleText* name, OleText* help) {
  BSTR nameText = nullptr, helpText = nullptr;
  HRESULT hr = info->GetDocumentation(memid, &nameText, &helpText, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  *name = takeText(nameText);
  *help = takeText(helpText);
  return S_OK;
}

// The names GetNames gives: the member's, then its parameters'.
HRESULT readNames(ITypeInfo* info, MEMBERID memid, UINT most, std::vector<OleText>* names, TypeReading* reading) {
  std::vector<BSTR> texts(most + 1, nullptr);
  UINT got = 0;
  HRESULT hr = info->GetNames(memid, texts.data(), (UINT)texts.size(), &got);
  if (FAILED(hr)) return hr;
  // Names past the array's end would be in memory that is not ours: only
  // the array is freed, and the answer refused.
  bool past = got > texts.size();
  for (UINT i = 0; i < got && i < texts.size(); ++i) names->push_back(takeText(texts[i]));
  if (past) {
    char text[96];
    snprintf(text, sizeof text, "GetNames answered %u names for room for %u", got, (UINT)texts.size());
    return reading->lie(E_UNEXPECTED, text);
  }
  return S_OK;
}

HRESULT readFunction(ITypeInfo* info, UINT index, MemberDescription* member, TypeReading* reading) {
  HeldDesc<FUNCDESC> desc(info);
  HRESULT hr = reading->funcDesc(info, index, &desc);
  if (FAILED(hr)) return hr;
  member->id = desc->memid;
  member->kind = desc->invkind;
  member->result = desc->elemdescFunc.tdesc.vt;
  member->flags = desc->wFuncFlags;
  member->vararg = desc->cParamsOpt == -1;
  SHORT count = desc->cParams;
  for (SHORT i = 0; i < count; ++i) {
    ParameterDescription p;
    const ELEMDESC& elem = desc->lprgelemdescParam[i];
    p.type = elem.tdesc.vt;
    p.optional = (elem.paramdesc.wParamFlags & PARAMFLAG_FOPT) != 0;
    member->parameters.push_back(p);
  }
  desc.reset();
  std::vector<OleText> names;
  hr = readNames(info, member->id, (UINT)count, &names, reading);
  if (FAILED(hr)) return hr;
  for (size_t i = 1; i < names.size() && i - 1 < member->parameters.size(); ++i)
    member->parameters[i - 1].name = names[i];
  if (!names.empty()) member->name = names[0];
  OleText documentedName;
  return readDocumentation(info, member->id, &documentedName, &member->help);
}

// A dispatch interface's variable is a property: a get, and a put unless
// it is read-only.
HRESULT readVariable(ITypeInfo* info, UINT index, std::vector<MemberDescription>* members, TypeReading* reading) {
  HeldDesc<VARDESC> desc(info);
  HRESULT hr = reading->varDesc(info, index, &desc);
  if (FAILED(hr)) return hr;
  MemberDescription get;
  get.id = desc->memid;
  get.kind = INVOKE_PROPERTYGET;
  get.result = desc->elemdescVar.tdesc.vt;
  bool readOnly = (desc->wVarFlags & VARFLAG_FREADONLY) != 0;
  desc.reset();
  hr = readDocumentation(info, get.id, &get.name, &get.help);
  if (FAILED(hr)) return hr;
  members->push_back(get);
  if (!readOnly) {
    MemberDescription put = get;
    put.kind = INVOKE_PROPERTYPUT;
    ParameterDescription value;
    value.type = get.result;
    put.parameters.push_back(value);
    put.result = VT_EMPTY;
    members->push_back(put);
  }
  return S_OK;
}

// A dispatch interface's GUID, name, documentation and members.
HRESULT readInterface(ITypeInfo* info, GUID* id, OleText* name, OleText* help,
                      std::vector<MemberDescription>* members, TypeReading* reading) {
  HeldDesc<TYPEATTR> attr(info);
  HRESULT hr = reading->typeAttr(info, &attr);
  if (FAILED(hr)) return hr;
  *id = attr->guid;
  WORD functions = attr->cFuncs, variables = attr->cVars;
  attr.reset();
  hr = readDocumentation(info, MEMBERID_NIL, name, help);
  for (UINT i = 0; SUCCEEDED(hr) && i < functions; ++i) {
    MemberDescription member;
    hr = readFunction(info, i, &member, reading);
    members->push_back(member);
  }
  for (UINT i = 0; SUCCEEDED(hr) && i < variables; ++i) hr = readVariable(info, i, members, reading);
  return hr;
}

}  // namespace

HRESULT readDispatchType(IDispatch* object, TypeDescription* out) {
  TypeReading reading;
  return readDispatchType(object, out, &reading);
}

HRESULT readDispatchType(IDispatch* object, TypeDescription* out, TypeReading* reading) {
  UINT count = 0;
  HRESULT hr = object->GetTypeInfoCount(&count);
  if (FAILED(hr)) return hr;
  if (count == 0) return S_FALSE;
  Held<ITypeInfo> info;
  hr = reading->interfaceFrom(&info, "GetTypeInfo",
                              [&](ITypeInfo** got) { return object->GetTypeInfo(0, LOCALE_USER_DEFAULT, got); });
  if (FAILED(hr)) return hr;
  hr = readInterface(info.get(), &out->interfaceId, &out->name, &out->help, &out->members, reading);
  Held<ITypeLib> library;
  UINT index = 0;
  if (SUCCEEDED(hr)) {
    HRESULT held = reading->interfaceFrom(&library, "GetContainingTypeLib",
                                          [&](ITypeLib** got) { return info->GetContainingTypeLib(got, &index); });
    BSTR name = nullptr;
    if (SUCCEEDED(held) && SUCCEEDED(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr)))
      out->libraryName = takeText(name);
    if (reading->lied()) return held;
  }
  // The events, when the object names the interface they come through and
  // describes it.
  GUID source = GUID_NULL;
  Held<ITypeInfo> sourceInfo;
  if (SUCCEEDED(hr)) {
    HRESULT found = findDefaultSource(object, &source, sourceInfo.out(), reading);
    if (FAILED(found) && reading->lied()) return found;
    if (found == S_OK && sourceInfo.get() != nullptr) {
      OleText noHelp;
      hr = readInterface(sourceInfo.get(), &out->eventsId, &out->eventsName, &noHelp, &out->events, reading);
    }
  }
  return hr;
}

namespace {

SEXP stringFromOle(const OleText& text) { return Rf_ScalarString(charFromOle(text)); }

SEXP guidString(const GUID& guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return stringFromOle(OleText(text, 38));
}

// The members as columns: name, dispid, kind (INVOKEKIND), parameter names
// and types, optional flags, vararg, result type, documentation.
SEXP memberColumns(const std::vector<MemberDescription>& members) {
  R_xlen_t n = (R_xlen_t)members.size();
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP ids = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP kinds = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP params = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP types = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP optional = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP vararg = PROTECT(Rf_allocVector(LGLSXP, n));
  SEXP results = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP help = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const MemberDescription& m = members[(size_t)i];
    SET_STRING_ELT(names, i, charFromOle(m.name));
    INTEGER(ids)[i] = m.id;
    INTEGER(kinds)[i] = m.kind;
    R_xlen_t k = (R_xlen_t)m.parameters.size();
    SET_VECTOR_ELT(params, i, Rf_allocVector(STRSXP, k));
    SET_VECTOR_ELT(types, i, Rf_allocVector(INTSXP, k));
    SET_VECTOR_ELT(optional, i, Rf_allocVector(LGLSXP, k));
    for (R_xlen_t j = 0; j < k; ++j) {
      const ParameterDescription& p = m.parameters[(size_t)j];
      SET_STRING_ELT(VECTOR_ELT(params, i), j, charFromOle(p.name));
      INTEGER(VECTOR_ELT(types, i))[j] = p.type;
      LOGICAL(VECTOR_ELT(optional, i))[j] = p.optional;
    }
    LOGICAL(vararg)[i] = m.vararg;
    INTEGER(results)[i] = m.result;
    SET_STRING_ELT(help, i, charFromOle(m.help));
  }
  SEXP columns = namedList({{"name", names}, {"dispid", ids}, {"kind", kinds}, {"params", params},
                              {"types", types}, {"optional", optional}, {"vararg", vararg},
                              {"result", results}, {"help", help}});
  UNPROTECT(9);
  return columns;
}

// The events' interface: list(name, guid, members), or R NULL for none.
SEXP eventsAsR(const TypeDescription& d) {
  if (!d.hasEvents()) return R_NilValue;
  SEXP name = PROTECT(stringFromOle(d.eventsName));
  SEXP guid = PROTECT(guidString(d.eventsId));
  SEXP members = PROTECT(memberColumns(d.events));
  SEXP events = namedList({{"name", name}, {"guid", guid}, {"members", members}});
  UNPROTECT(3);
  return events;
}

// What stopped a reading, for the error: the answer that could not be
// true, or R NULL.
SEXP problemAsR(const TypeReading& reading) {
  return reading.lied() ? Rf_mkString(reading.problem().c_str()) : R_NilValue;
}

SEXP describedAsR(HRESULT status, const TypeDescription& d, const TypeReading& reading) {
  SEXP statusValue = PROTECT(Rf_ScalarReal(status));
  SEXP problem = PROTECT(problemAsR(reading));
  SEXP name = PROTECT(stringFromOle(d.name));
  SEXP help = PROTECT(stringFromOle(d.help));
  SEXP library = PROTECT(stringFromOle(d.libraryName));
  SEXP guid = PROTECT(guidString(d.interfaceId));
  SEXP members = PROTECT(memberColumns(d.members));
  SEXP events = PROTECT(eventsAsR(d));
  SEXP result = namedList({{"status", statusValue}, {"problem", problem}, {"name", name}, {"help", help},
                             {"library", library}, {"guid", guid}, {"members", members}, {"events", events}});
  UNPROTECT(8);
  return result;
}

}  // namespace

// What obj's type information says: list(status, name, help, library,
// guid, members, events); status S_FALSE when it offers none.
extern "C" SEXP R_comTypeInfoTable(SEXP obj) {
  IUnknown* unknown = interfaceOf(obj);
  Held<IDispatch> dispatch;
  HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.out()));
  // A foreign object's success without an interface is none to read.
  if (SUCCEEDED(hr) && dispatch.get() == nullptr) hr = E_POINTER;
  auto* described = new TypeDescription();
  auto* reading = new TypeReading();
  if (SUCCEEDED(hr)) hr = readDispatchType(dispatch.get(), described, reading);
  // Given back before R allocates, which may fail with an R error.
  dispatch.reset();
  SEXP result = R_NilValue;
  guardUnwind([&] { result = describedAsR(hr, *described, *reading); }, [&] {
    delete described;
    delete reading;
  });
  delete described;
  delete reading;
  return result;
}

// The name of the type a live "COMIDispatch" reference's object describes
// itself with, or NULL when it tells none; messages and printing read only
// the name.
extern "C" SEXP R_comTypeName(SEXP obj) {
  if (!ISCOMIDispatch(obj) || deadPointerProblem(countingPointerOf(obj)) != nullptr)
    return R_NilValue;
  IDispatch* dispatch = static_cast<IDispatch*>(interfaceOf(obj));
  UINT count = 0;
  Held<ITypeInfo> info;
  OleText name, help;
  if (FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0 ||
      FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())) || info.get() == nullptr ||
      FAILED(readDocumentation(info.get(), MEMBERID_NIL, &name, &help)) || name.empty())
    return R_NilValue;
  return stringFromOle(name);
}

// The events of obj's source interface iid, or with iid NULL of its default
// source interface, as a client finds them: list(status, iid, described,
// name, members); status S_FALSE when obj names no source interface,
// described FALSE when it names one it does not describe.
extern "C" SEXP R_eventSource(SEXP obj, SEXP iidText) {
  IUnknown* unknown = interfaceOf(obj);
  GUID iid = GUID_NULL;
  if (iidText != R_NilValue) iid = guidFromR(iidText);
  Held<ITypeInfo> info;
  auto* reading = new TypeReading();
  HRESULT hr = S_OK;
  if (iidText != R_NilValue) {
    hr = sourceTypeOf(unknown, iid, info.out(), reading);
    if (SUCCEEDED(hr)) hr = S_OK;  // an undescribed interface is still named
  } else {
    hr = findDefaultSource(unknown, &iid, info.out(), reading);
  }
  auto* described = new TypeDescription();
  described->eventsId = iid;
  bool known = hr == S_OK && info.get() != nullptr;
  if (known) {
    OleText help;
    hr = readInterface(info.get(), &described->eventsId, &described->eventsName, &help, &described->events,
                       reading);
  }
  // Given back before R allocates, which may fail with an R error.
  info.reset();
  SEXP result = R_NilValue;
  guardUnwind(
      [&] {
        SEXP status = PROTECT(Rf_ScalarReal(hr));
        SEXP problem = PROTECT(problemAsR(*reading));
        SEXP guid = PROTECT(guidString(described->eventsId));
        SEXP isKnown = PROTECT(Rf_ScalarLogical(known));
        SEXP name = PROTECT(stringFromOle(described->eventsName));
        SEXP members = PROTECT(memberColumns(described->events));
        result = namedList({{"status", status}, {"problem", problem}, {"iid", guid}, {"described", isKnown},
                              {"name", name}, {"members", members}});
        UNPROTECT(6);
      },
      [&] {
        delete described;
        delete reading;
      });
  delete described;
  delete reading;
  return result;
}

extern const R_CallMethodDef clientTypeInfoCallMethods[] = {
    QUILL_CALL(R_comTypeInfoTable, 1),
    QUILL_CALL(R_comTypeName, 1),
    QUILL_CALL(R_eventSource, 2),
    {nullptr, nullptr, 0},
};
