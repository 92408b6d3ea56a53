/*
 * Builds a type library from a TypeDescription and saves it as the last step. writeTypeLibrary
 * opens the writer, sets the library's attributes, adds the interface for the members and, if
 * there are events, one for those, then the class, which refers to the finished interfaces and so
 * comes after them. A failing status skips the remaining calls, and the Owned holders release what
 * was obtained on every return.
 */
#include "create/typeLibraryBuilder.h"

#include <vector>

namespace {

// The standard OLE library, which holds IDispatch's own description.
const GUID kStdOleLibrary = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// One count on an interface, given back when the holder goes.
template <class Interface>
struct Owned {
  // The calls fill this through &p, which suits only a null p: an earlier pointer would be
  // overwritten without its Release.
  Interface* p = nullptr;
  ~Owned() {
    if (p != nullptr) p->Release();
  }
};

// The writer takes input strings as non-const LPOLESTR. The pointer is good only while value lives
// unchanged.
LPOLESTR text(const OleText& value) { return const_cast<LPOLESTR>(value.c_str()); }

// The writer for path, and IDispatch's description in the registered
// standard OLE library, for the interface to derive from.
HRESULT openWriter(const OLECHAR* path, ICreateTypeLib2** library, ITypeInfo** dispatch, const char** step) {
  *step = "LoadRegTypeLib(stdole)";
  Owned<ITypeLib> stdole;
  HRESULT hr = LoadRegTypeLib(kStdOleLibrary, 2, 0, LOCALE_NEUTRAL, &stdole.p);
  // The type information comes with its own count, which passes to the caller, so stdole can be
  // released on return.
  if (SUCCEEDED(hr)) hr = stdole.p->GetTypeInfoOfGuid(IID_IDispatch, dispatch);
  if (FAILED(hr)) return hr;
  *step = "CreateTypeLib2";
  return CreateTypeLib2(sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32, path, library);
}

HRESULT addMember(ICreateTypeInfo* type, UINT index, const MemberDescription& m) {
  std::vector<ELEMDESC> params(m.parameters.size());
  TYPEDESC element = {};
  element.vt = VT_VARIANT;
  SHORT optional = 0;
  for (size_t i = 0; i < params.size(); ++i) {
    params[i] = ELEMDESC();
    params[i].tdesc.vt = m.parameters[i].type;
    params[i].paramdesc.wParamFlags = PARAMFLAG_FIN | (m.parameters[i].optional ? PARAMFLAG_FOPT : 0);
    optional = (SHORT)(optional + m.parameters[i].optional);
  }
  // The last parameter of a vararg member becomes a SAFEARRAY of VARIANT, whatever type it was
  // given. lptdesc points at the local element, which must live until AddFuncDesc has returned.
  if (m.vararg && !params.empty()) {
    params.back().tdesc.vt = VT_SAFEARRAY;
    params.back().tdesc.lptdesc = &element;
  }
  FUNCDESC desc = {};
  desc.memid = m.id;
  desc.lprgelemdescParam = params.empty() ? nullptr : params.data();
  desc.funckind = FUNC_DISPATCH;
  desc.invkind = m.kind;
  desc.callconv = CC_STDCALL;
  desc.cParams = (SHORT)params.size();
  // -1 marks a vararg member. Otherwise this is the number of optional parameters: three
  // parameters with the last two optional give 2.
  desc.cParamsOpt = m.vararg ? (SHORT)-1 : optional;
  desc.elemdescFunc.tdesc.vt = m.result;
  desc.wFuncFlags = m.flags;
  HRESULT hr = type->AddFuncDesc(index, &desc);
  if (FAILED(hr)) return hr;
  // A put's new value goes unnamed, as the writer wants it.
  std::vector<LPOLESTR> names{text(m.name)};
  // Names are matched by position after the member's own, so only the last parameter may be
  // unnamed: skipping an earlier one would shift those behind it. An indexed put with a named
  // index and an unnamed value passes 2 names for its 2 parameters.
  for (const ParameterDescription& p : m.parameters)
    if (!p.name.empty()) names.push_back(text(p.name));
  hr = type->SetFuncAndParamNames(index, names.data(), (UINT)names.size());
  if (SUCCEEDED(hr) && !m.help.empty()) hr = type->SetFuncDocString(index, text(m.help));
  return hr;
}

// A dispatch interface deriving from IDispatch with these members, laid
// out; *made is its type information, for the class to name.
HRESULT addDispatchInterface(ICreateTypeLib2* library, const OleText& name, const OleText& help, const GUID& id,
                             const std::vector<MemberDescription>& members, ITypeInfo* dispatchBase,
                             ITypeInfo** made, const char** step) {
  Owned<ICreateTypeInfo> type;
  HRESULT hr = library->CreateTypeInfo(text(name), TKIND_DISPATCH, &type.p);
  if (FAILED(hr)) return hr;
  HREFTYPE base = 0;
  hr = type.p->SetGuid(id);
  if (SUCCEEDED(hr)) hr = type.p->SetTypeFlags(TYPEFLAG_FDISPATCHABLE);
  if (SUCCEEDED(hr)) hr = type.p->SetVersion(1, 0);
  if (SUCCEEDED(hr) && !help.empty()) hr = type.p->SetDocString(text(help));
  if (SUCCEEDED(hr)) hr = type.p->AddRefTypeInfo(dispatchBase, &base);
  if (SUCCEEDED(hr)) hr = type.p->AddImplType(0, base);
  for (size_t i = 0; SUCCEEDED(hr) && i < members.size(); ++i) {
    *step = "a member of a dispatch interface";
    hr = addMember(type.p, (UINT)i, members[i]);
  }
  if (SUCCEEDED(hr)) hr = type.p->LayOut();
  // The caller gets a count of its own on the laid-out type, which therefore outlives the release
  // of type on return.
  if (SUCCEEDED(hr)) hr = type.p->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(made));
  return hr;
}

// The class's implemented interface at index, with its flags.
HRESULT implement(ICreateTypeInfo* classType, UINT index, ITypeInfo* implemented, INT flags) {
  HREFTYPE reference = 0;
  HRESULT hr = classType->AddRefTypeInfo(implemented, &reference);
  if (SUCCEEDED(hr)) hr = classType->AddImplType(index, reference);
  if (SUCCEEDED(hr)) hr = classType->SetImplTypeFlags(index, flags);
  return hr;
}

}  // namespace

HRESULT writeTypeLibrary(const TypeDescription& d, const OLECHAR* path, const char** step) {
  Owned<ICreateTypeLib2> library;
  Owned<ITypeInfo> dispatchBase;
  HRESULT hr = openWriter(path, &library.p, &dispatchBase.p, step);
  if (FAILED(hr)) return hr;
  *step = "the library's attributes";
  hr = library.p->SetGuid(d.libraryId);
  if (SUCCEEDED(hr)) hr = library.p->SetName(text(d.libraryName));
  if (SUCCEEDED(hr)) hr = library.p->SetVersion(1, 0);
  if (SUCCEEDED(hr)) hr = library.p->SetLcid(LOCALE_NEUTRAL);
  if (SUCCEEDED(hr) && !d.libraryHelp.empty()) hr = library.p->SetDocString(text(d.libraryHelp));
  if (FAILED(hr)) return hr;

  *step = "the dispatch interface";
  Owned<ITypeInfo> described;
  hr = addDispatchInterface(library.p, d.name, d.help, d.interfaceId, d.members, dispatchBase.p, &described.p,
                            step);
  if (FAILED(hr)) return hr;
  Owned<ITypeInfo> events;
  if (d.hasEvents()) {
    *step = "the events' dispatch interface";
    hr = addDispatchInterface(library.p, d.eventsName, OleText(), d.eventsId, d.events, dispatchBase.p, &events.p,
                              step);
    if (FAILED(hr)) return hr;
  }

  *step = "the class";
  Owned<ICreateTypeInfo> classType;
  hr = library.p->CreateTypeInfo(text(d.className), TKIND_COCLASS, &classType.p);
  if (SUCCEEDED(hr)) hr = classType.p->SetGuid(d.classId);
  if (SUCCEEDED(hr)) hr = classType.p->SetTypeFlags(TYPEFLAG_FCANCREATE);
  if (SUCCEEDED(hr)) hr = classType.p->SetVersion(1, 0);
  if (SUCCEEDED(hr)) hr = implement(classType.p, 0, described.p, IMPLTYPEFLAG_FDEFAULT);
  // Index 1 follows the default interface at 0. FSOURCE marks an interface the class calls and its
  // clients implement. Without events, events.p stays null and is not used.
  if (SUCCEEDED(hr) && d.hasEvents())
    hr = implement(classType.p, 1, events.p, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  if (SUCCEEDED(hr)) hr = classType.p->LayOut();
  if (FAILED(hr)) return hr;

  *step = "SaveAllChanges";
  // The library is stored only by this call; a failure above returns without saving.
  return library.p->SaveAllChanges();
}
