// Test support for type information: a walk through every ITypeInfo and
// ITypeLib method of an object's type, through the virtual tables, that
// reports what each answered; and a foreign object (no R server) whose
// type information is made from a description of its own.
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "create/classRegistration.h"
#include "create/typeLibraryFile.h"
#include "platform/com_object.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"
#include "server/typeInfo.h"
#include "testsupport/hostBridge.h"
#include "testsupport/walkReport.h"
#include "testsupport/typeWire.h"

namespace {

// Widens each char to one OLECHAR, with no decoding, so only ASCII text comes out right. The
// result is a writable string, which the walks need for LPOLESTR arguments.
OleText ole(const char* text) { return OleText(text, text + std::char_traits<char>::length(text)); }

// GetTypeAttr's status and fields, named from prefix; *copy receives the
// structure, given back here. False when there was none to read.
bool reportTypeAttr(ITypeInfo* info, const std::string& prefix, WalkReport& r, TYPEATTR* copy) {
  TYPEATTR* attr = nullptr;
  // On false, *copy has not been written, so a caller must return without reading it.
  if (!r.gave(prefix + "GetTypeAttr", info->GetTypeAttr(&attr), attr)) return false;
  r.number((prefix + "typekind").c_str(), attr->typekind);
  r.number((prefix + "cFuncs").c_str(), attr->cFuncs);
  r.number((prefix + "cVars").c_str(), attr->cVars);
  r.number((prefix + "cImplTypes").c_str(), attr->cImplTypes);
  r.number((prefix + "wTypeFlags").c_str(), attr->wTypeFlags);
  r.number((prefix + "cbSizeInstance").c_str(), attr->cbSizeInstance);
  *copy = *attr;
  // The copy outlives this release, but pointers inside it may not: the walks use only its counts
  // and its guid.
  info->ReleaseTypeAttr(attr);
  return true;
}

// The dispatch interface: every method, with its contract's failures.
void walkInterface(IDispatch* object, ITypeInfo* info, WalkReport& r) {
  TYPEATTR attr;
  if (!reportTypeAttr(info, "", r, &attr)) return;
  // Indexes start at 0, so the count is itself the first index past the end: with one function, 0
  // is valid and 1 must be refused.
  UINT functions = attr.cFuncs;

  ITypeComp* comp = nullptr;
  r.status("GetTypeComp", info->GetTypeComp(&comp));
  FUNCDESC* func = nullptr;
  r.status("GetFuncDesc.past", info->GetFuncDesc(functions, &func));
  if (!r.gave("GetFuncDesc", info->GetFuncDesc(0, &func), func)) return;
  // Copied out because func is given back below, while later calls still need a real member's
  // identifier.
  MEMBERID first = func->memid;
  r.number("func.memid", func->memid);
  r.number("func.funckind", func->funckind);
  r.number("func.invkind", func->invkind);
  r.number("func.cParams", func->cParams);
  r.number("func.cParamsOpt", func->cParamsOpt);
  r.number("func.result", func->elemdescFunc.tdesc.vt);
  // The array holds cParams elements, so each one is read only after a check; -1 reports a
  // parameter that is not there.
  r.number("func.param0.vt", func->cParams > 0 ? func->lprgelemdescParam[0].tdesc.vt : -1);
  r.number("func.param1.flags", func->cParams > 1 ? func->lprgelemdescParam[1].paramdesc.wParamFlags : -1);
  info->ReleaseFuncDesc(func);
  VARDESC* var = nullptr;
  r.status("GetVarDesc", info->GetVarDesc(0, &var));

  BSTR names[4] = {};
  UINT got = 0;
  r.status("GetNames", info->GetNames(first, names, 4, &got));
  r.number("GetNames.count", got);
  // Element 0 is the member's own name and the parameters follow in declared order. Add(a, b)
  // gives three: Add as GetNames.0, a as GetNames.1 and b as GetNames.more, the label shared by
  // everything from the third on.
  for (UINT i = 0; i < got; ++i) r.text(i == 0 ? "GetNames.0" : i == 1 ? "GetNames.1" : "GetNames.more", names[i]);
  r.status("GetNames.unknown", info->GetNames(12345, names, 4, &got));
  // Room for one name only, to see how a member with parameters is cut short and what count comes
  // back.
  r.status("GetNames.short", info->GetNames(first, names, 1, &got));
  r.number("GetNames.short.count", got);
  // This name is not reported, so it is freed here. Without the check on got, a call that wrote
  // nothing would leave the first GetNames call's pointer in names[0], and that string has already
  // been handed to r.text.
  if (got == 1) SysFreeString(names[0]);

  HREFTYPE href = 0;
  INT implFlags = 0;
  r.status("GetRefTypeOfImplType", info->GetRefTypeOfImplType(0, &href));
  r.status("GetImplTypeFlags", info->GetImplTypeFlags(0, &implFlags));
  ITypeInfo* other = nullptr;
  r.status("GetRefTypeInfo", info->GetRefTypeInfo(0, &other));

  // Spelled in another case than Add and b, since names in type information are matched without
  // regard to case. The strings stay in locals because wanted points into their buffers.
  OleText add = ole("ADD"), b = ole("B"), nothing = ole("nothing");
  LPOLESTR wanted[2] = {&add[0], &b[0]};
  // 99 is a marker: if it turns up in the report, the callee did not write the slot. Other
  // out-parameters below start at 99 for the same reason.
  MEMBERID ids[2] = {99, 99};
  r.status("GetIDsOfNames", info->GetIDsOfNames(wanted, 2, ids));
  r.number("GetIDsOfNames.member", ids[0]);
  r.number("GetIDsOfNames.param", ids[1]);
  LPOLESTR unknown[1] = {&nothing[0]};
  MEMBERID unknownId = 99;
  r.status("GetIDsOfNames.unknown", info->GetIDsOfNames(unknown, 1, &unknownId));
  r.number("GetIDsOfNames.unknown.id", unknownId);
  DISPID serverIds[2] = {99, 99};
  // The same names put to the object itself, so that its identifier for the member can be compared
  // with the one from its type information.
  r.status("server.GetIDsOfNames", object->GetIDsOfNames(IID_NULL, wanted, 2, LOCALE_USER_DEFAULT, serverIds));
  r.number("server.GetIDsOfNames.member", serverIds[0]);

  // DISPPARAMS holds arguments last first: args[1] is the first parameter and args[0] the second.
  // For Add(a, b) this means a = 2 and b = 3, so Invoke.result should be 5.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  V_VT(&args[0]) = VT_I4;
  V_I4(&args[0]) = 3;
  V_VT(&args[1]) = VT_I4;
  V_I4(&args[1]) = 2;
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  r.status("Invoke", info->Invoke(object, ids[0], DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  VARIANT asDouble;
  VariantInit(&asDouble);
  // Converted so that an integer and a floating-point sum are reported alike. If the conversion
  // fails, asDouble stays empty and -1 is reported. A VT_R8 owns nothing, so only result needs
  // clearing.
  VariantChangeType(&asDouble, &result, 0, VT_R8);
  r.number("Invoke.result", V_VT(&asDouble) == VT_R8 ? V_R8(&asDouble) : -1);
  VariantClear(&result);
  r.status("Invoke.put", info->Invoke(object, first, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
  r.status("Invoke.null", info->Invoke(nullptr, first, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));

  BSTR name = nullptr, doc = nullptr, file = nullptr;
  // A starting value other than 0, so that a help context of 0 in the report was really written by
  // the callee.
  DWORD context = 7;
  r.status("GetDocumentation.type", info->GetDocumentation(MEMBERID_NIL, &name, &doc, &context, &file));
  r.text("type.name", name);
  r.text("type.doc", doc);
  r.text("type.helpFile", file);
  r.number("type.helpContext", context);
  r.status("GetDocumentation.member", info->GetDocumentation(first, &name, &doc, nullptr, nullptr));
  r.text("member.name", name);
  r.text("member.doc", doc);
  r.status("GetDocumentation.unknown", info->GetDocumentation(12345, &name, nullptr, nullptr, nullptr));

  BSTR dll = nullptr, entry = nullptr;
  WORD ordinal = 0;
  r.status("GetDllEntry", info->GetDllEntry(first, INVOKE_FUNC, &dll, &entry, &ordinal));
  // Starts as a valid non-null pointer, so that AddressOfMember.null is 1 only if the callee
  // cleared it. The variable made below works the same way.
  void* address = &ordinal;
  r.status("AddressOfMember", info->AddressOfMember(first, INVOKE_FUNC, &address));
  r.number("AddressOfMember.null", address == nullptr);
  void* made = &ordinal;
  r.status("CreateInstance", info->CreateInstance(nullptr, IID_IDispatch, &made));
  r.number("CreateInstance.null", made == nullptr);
  BSTR mops = nullptr;
  r.status("GetMops", info->GetMops(first, &mops));
  r.text("mops", mops);

  ITypeLib* library = nullptr;
  UINT index = 99;
  bool contained = r.gave("GetContainingTypeLib", info->GetContainingTypeLib(&library, &index), library);
  r.number("GetContainingTypeLib.index", index);
  // The index is reported even without a library; everything after this line calls through the
  // library pointer.
  if (!contained) return;
  r.number("lib.GetTypeInfoCount", library->GetTypeInfoCount());
  TYPEKIND kind = TKIND_MAX;
  r.status("lib.GetTypeInfoType", library->GetTypeInfoType(1, &kind));
  r.number("lib.kind1", kind);
  r.status("lib.GetTypeInfo.past", library->GetTypeInfo(2, &other));
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  r.status("lib.GetDocumentation", library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
  r.text("lib.name", name);
  TLIBATTR* libAttr = nullptr;
  if (r.gave("lib.GetLibAttr", library->GetLibAttr(&libAttr), libAttr)) {
    r.number("lib.major", libAttr->wMajorVerNum);
    library->ReleaseTLibAttr(libAttr);
  }
  // IsName may overwrite this buffer with the library's own spelling, which is why the text is
  // reported after the call. FindName then searches with whatever spelling was left there.
  OleText probe = ole("aDD");
  BOOL isName = FALSE;
  r.status("lib.IsName", library->IsName(&probe[0], 0, &isName));
  r.number("lib.IsName.found", isName);
  r.text("lib.IsName.spelling", SysAllocString(probe.c_str()));
  ITypeInfo* foundIn = nullptr;
  MEMBERID foundId = 99;
  // In and out: it goes in as the room in foundIn and foundId, one slot each, and comes back as
  // the number of matches. A larger starting value would let the callee write past them.
  USHORT found = 1;
  r.status("lib.FindName", library->FindName(&probe[0], 0, &foundIn, &foundId, &found));
  r.number("lib.FindName.count", found);
  r.number("lib.FindName.id", foundId);
  // Compares pointers: the search must lead back to the very object being walked, not to another
  // one describing the same type.
  r.number("lib.FindName.same", foundIn == info);
  if (foundIn != nullptr) foundIn->Release();
  ITypeInfo* byGuid = nullptr;
  r.status("lib.GetTypeInfoOfGuid", library->GetTypeInfoOfGuid(attr.guid, &byGuid));
  r.number("lib.GetTypeInfoOfGuid.same", byGuid == info);
  if (byGuid != nullptr) byGuid->Release();
  library->Release();
}

// The class: its one implemented interface, the default, is the object's
// dispatch interface.
void walkClass(IDispatch* object, ITypeInfo* dispatchType, WalkReport& r) {
  IProvideClassInfo* provider = nullptr;
  r.status("QueryInterface.IProvideClassInfo",
           object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)));
  // An object need not offer this interface; without it the report has no class entries.
  if (provider == nullptr) return;
  ITypeInfo* cls = nullptr;
  // The outcome is kept rather than acted on at once, so that the identity check below still runs
  // and provider is released when no class was given.
  bool classGiven = r.gave("GetClassInfo", provider->GetClassInfo(&cls), cls);
  // COM's identity rule: asking for IUnknown through either interface of one object must give the
  // same pointer. Both are compared while still held.
  IUnknown* viaProvider = nullptr;
  provider->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaProvider));
  IUnknown* viaObject = nullptr;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaObject));
  r.number("provider.sameIdentity", viaProvider != nullptr && viaProvider == viaObject);
  if (viaProvider != nullptr) viaProvider->Release();
  if (viaObject != nullptr) viaObject->Release();
  provider->Release();
  if (!classGiven) return;
  TYPEATTR attr;
  if (!reportTypeAttr(cls, "class.", r, &attr)) {
    cls->Release();
    return;
  }
  HREFTYPE href = 99;
  r.status("class.GetRefTypeOfImplType", cls->GetRefTypeOfImplType(0, &href));
  INT flags = 0;
  r.status("class.GetImplTypeFlags", cls->GetImplTypeFlags(0, &flags));
  r.number("class.implFlags", flags);
  ITypeInfo* named = nullptr;
  // Follows the handle from GetRefTypeOfImplType to the type it stands for, which should be the
  // same pointer as the type the object gave.
  r.status("class.GetRefTypeInfo", cls->GetRefTypeInfo(href, &named));
  r.number("class.refIsInterface", named == dispatchType);
  if (named != nullptr) named->Release();
  BSTR name = nullptr;
  cls->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  r.text("class.name", name);
  void* made = nullptr;
  // From an apartment, as a client would ask, whatever the tests before did.
  enterApartment();
  r.status("class.CreateInstance", cls->CreateInstance(nullptr, IID_IDispatch, &made));
  if (made != nullptr) static_cast<IUnknown*>(made)->Release();
  cls->Release();
}

// The first enumeration of the library, when it has one: its attributes,
// the first two constants' descriptions and names, and the contract's
// failures.
void walkEnumeration(ITypeInfo* dispatchType, WalkReport& r) {
  ITypeLib* library = nullptr;
  UINT index = 0;
  // A success with a null library is treated like a failure, and the report then has no enum
  // entries.
  if (FAILED(dispatchType->GetContainingTypeLib(&library, &index)) || library == nullptr) return;
  UINT at = 0;
  TYPEKIND kind = TKIND_MAX;
  // The bound is tested before the type is asked for. With an interface, a class and an
  // enumeration in that order, the loop stops at 2.
  while (at < library->GetTypeInfoCount() && SUCCEEDED(library->GetTypeInfoType(at, &kind)) && kind != TKIND_ENUM)
    ++at;
  ITypeInfo* info = nullptr;
  // The kind tells a find from a search that ran out: it then holds the last type's kind, or
  // TKIND_MAX for an empty library. As it is tested first, GetTypeInfo is not asked for an index
  // past the end.
  if (kind != TKIND_ENUM || FAILED(library->GetTypeInfo(at, &info))) {
    library->Release();
    return;
  }
  r.number("enum.position", at);
  TYPEATTR attr;
  if (!reportTypeAttr(info, "enum.", r, &attr)) {
    info->Release();
    library->Release();
    return;
  }
  UINT variables = attr.cVars;
  VARDESC* var = nullptr;
  r.status("enum.GetVarDesc.past", info->GetVarDesc(variables, &var));
  // Slots without a constant keep MEMBERID_NIL: with no constants the two are equal and
  // enum.distinctIds is 0.
  MEMBERID ids[2] = {MEMBERID_NIL, MEMBERID_NIL};
  for (UINT i = 0; i < 2 && i < variables; ++i) {
    std::string prefix = "enum.var" + std::to_string(i) + ".";
    if (!r.gave(prefix + "GetVarDesc", info->GetVarDesc(i, &var), var)) break;
    ids[i] = var->memid;
    r.number((prefix + "varkind").c_str(), var->varkind);
    r.number((prefix + "vt").c_str(), var->elemdescVar.tdesc.vt);
    // Points into the description, so it must be read before ReleaseVarDesc. The number reported
    // as value means something only where value.vt is VT_I4.
    const VARIANT* value = var->lpvarValue;
    r.number((prefix + "value.vt").c_str(), value != nullptr ? V_VT(value) : -1);
    r.number((prefix + "value").c_str(), value != nullptr ? V_I4(value) : -1);
    info->ReleaseVarDesc(var);
    BSTR name = nullptr;
    UINT got = 0;
    r.status((prefix + "GetNames").c_str(), info->GetNames(ids[i], &name, 1, &got));
    r.text((prefix + "name").c_str(), name);
    BSTR documented = nullptr;
    // The name is asked for a second way, so that the report can show whether GetNames and
    // GetDocumentation agree.
    r.status((prefix + "GetDocumentation").c_str(), info->GetDocumentation(ids[i], &documented, nullptr, nullptr, nullptr));
    r.text((prefix + "documented").c_str(), documented);
  }
  r.number("enum.distinctIds", ids[0] != ids[1]);
  BSTR name = nullptr;
  r.status("enum.GetDocumentation", info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
  r.text("enum.name", name);
  FUNCDESC* func = nullptr;
  r.status("enum.GetFuncDesc", info->GetFuncDesc(0, &func));
  ITypeLib* container = nullptr;
  // Asks the way back from the enumeration to its library: the index should equal enum.position
  // and the pointer should be the library searched above. The container carries a count of its
  // own, released apart from library's.
  r.status("enum.GetContainingTypeLib", info->GetContainingTypeLib(&container, &index));
  r.number("enum.GetContainingTypeLib.index", index);
  r.number("enum.GetContainingTypeLib.same", container == library);
  if (container != nullptr) container->Release();
  info->Release();
  library->Release();
}

// A foreign object with type information of its own: "Foreign.Widget",
// with a method Add(a, b) at 1 that adds two numbers, and the enumeration
// Shape (Round = 1, Square = -4).
class DescribedObject final : public ComObject<IDispatch> {
 public:
  // Fills in the whole description first and makes the library from it last. The identifiers and
  // parameter order given here must agree with Invoke, which is written by hand.
  DescribedObject() {
    auto d = std::make_shared<TypeDescription>();
    d->name = ole("Widget");
    d->help = ole("A widget made in C++");
    d->className = ole("WidgetClass");
    d->libraryName = ole("Foreign");
    MemberDescription add;
    add.name = ole("Add");
    // Invoke accepts only this identifier; change both together.
    add.id = 1;
    add.help = ole("Adds");
    for (const char* p : {"a", "b"}) {
      ParameterDescription param;
      param.name = ole(p);
      add.parameters.push_back(param);
    }
    d->members.push_back(add);
    // Events it names only through its type information: no
    // IProvideClassInfo, no connection points.
    d->interfaceId = {0x1D6B2E90, 0x4C7A, 0x4F3B, {0x9E, 0x21, 0x8A, 0x5C, 0x0D, 0x73, 0xB6, 0x48}};
    d->eventsName = ole("WidgetEvents");
    d->eventsId = {0x1D6B2E91, 0x4C7A, 0x4F3B, {0x9E, 0x21, 0x8A, 0x5C, 0x0D, 0x73, 0xB6, 0x48}};
    MemberDescription rang;
    rang.name = ole("Rang");
    // The same number as Add's is no clash, because member identifiers need to be unique only
    // within their own interface.
    rang.id = 1;
    rang.result = VT_VOID;
    ParameterDescription times;
    times.name = ole("times");
    rang.parameters.push_back(times);
    d->events.push_back(rang);
    EnumDescription shape;
    shape.name = ole("Shape");
    shape.constants = {{ole("Round"), 1, 0x40000000}, {ole("Square"), -4, 0x40000001}};
    d->enumerations.push_back(shape);
    library = newDescribedLibrary(d);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 1;
    return S_OK;
  }
  // The object has one type, at index 0. The pointer is nulled before the index is checked, so a
  // refusal leaves null behind. The count that comes with describedType's answer passes to the
  // caller.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (i != 0) return DISP_E_BADINDEX;
    *info = describedType(library, describedInterface);
    return S_OK;
  }
  // Looks the names up in the type information, so the object and its description cannot give
  // different identifiers.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    ITypeInfo* info = describedType(library, describedInterface);
    HRESULT hr = info->GetIDsOfNames(names, n, ids);
    info->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    // Arguments arrive last first, so a is rgvarg[1] and b is rgvarg[0]. Both are converted to
    // doubles, which lets integers through; walkInterface's {3, 2} becomes 2 + 3 = 5. The
    // converted values own nothing and need no clearing.
    if (FAILED(VariantChangeType(&a, &params->rgvarg[1], 0, VT_R8)) ||
        FAILED(VariantChangeType(&b, &params->rgvarg[0], 0, VT_R8)))
      return DISP_E_TYPEMISMATCH;
    // A caller that wants no result passes null. Otherwise the old content is overwritten without
    // being freed, as for a pure out-parameter.
    if (result != nullptr) {
      VariantInit(result);
      V_VT(result) = VT_R8;
      V_R8(result) = V_R8(&a) + V_R8(&b);
    }
    return S_OK;
  }

 private:
  // Private, so that the object can live only on the heap and ends through its base class's
  // reference counting.
  ~DescribedObject() override { library->Release(); }
  // Holds the count that came from newDescribedLibrary, until the destructor gives it back.
  ITypeLib* library;
};

}  // namespace

// Walks obj's type information; list of what each call answered, and the
// object's count before and after (which must be equal).
extern "C" SEXP R_testWalkTypeInfo(SEXP obj) {
  IUnknown* unknown = interfaceOf(obj);
  WalkReport r;
  IDispatch* object = nullptr;
  unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
  // Release returns the count that remains, so this pair reads it without changing it. An object
  // held once by its reference has 2 after the QueryInterface above, goes to 3, and 2 is reported.
  object->AddRef();
  r.number("countBefore", object->Release());
  UINT count = 0;
  r.status("GetTypeInfoCount", object->GetTypeInfoCount(&count));
  r.number("count", count);
  ITypeInfo* info = nullptr;
  // The refused index comes first, so that the call for index 0 has the last word on info.
  r.status("GetTypeInfo.past", object->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info));
  r.status("GetTypeInfo", object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
  if (info != nullptr) {
    walkInterface(object, info, r);
    walkClass(object, info, r);
    walkEnumeration(info, r);
    // Must come before countAfter is read: type information may share its object's count, as a
    // part of the object does.
    info->Release();
  }
  // Read while object is still held, as countBefore was; releasing it first would make the two
  // differ by one.
  object->AddRef();
  r.number("countAfter", object->Release());
  object->Release();
  return r.asR();
}

// A "COMIDispatch" reference to a new foreign object that describes itself.
extern "C" SEXP R_testDescribedObject() {
  return R_createRCOMUnknownObject(static_cast<IDispatch*>(new DescribedObject()), "COMIDispatch");
}

// What registerServer(typeLibrary = TRUE) would write for prototype, in
// the harness's wire form, for the type library check that runs under wine.
extern "C" SEXP R_testTypeLibraryDescription(SEXP prototype, SEXP clsidText, SEXP libidText, SEXP libraryName) {
  IUnknown* unknown = interfaceOf(prototype);
  GUID clsid = guidFromR(clsidText);
  GUID libid = guidFromR(libidText);
  // The arguments are checked before the vector below exists, because Rf_error jumps out without
  // running C++ destructors.
  if (TYPEOF(libraryName) != STRSXP || XLENGTH(libraryName) != 1) Rf_error("A library name must be one string");
  const char* name = CHAR(STRING_ELT(libraryName, 0));
  std::vector<uint8_t> bytes;
  HRESULT hr;
  {
    // The inner block ends the lives of description and out before the Rf_error below could jump
    // over their destructors. Only hr and bytes outlast it.
    TypeDescription description;
    hr = describeLibrary(unknown, clsid, libid, OleText(name, name + std::strlen(name)), &description);
    hostwire::Writer out;
    if (hr == S_OK) hostwire::writeDescription(out, description);
    // Takes the buffer out of the writer without copying it, so that it survives the end of the
    // block.
    bytes.swap(out.bytes);
  }
  if (hr != S_OK) {
    // Swapping with an empty temporary gives up the vector's memory at once, which clear() need
    // not do; its destructor would not run after the jump.
    std::vector<uint8_t>().swap(bytes);
    Rf_error("The prototype's type information could not be read (0x%08X)", (unsigned)hr);
  }
  return rawFrom(bytes);
}

// A const at namespace scope is private to its source file unless declared extern, and the
// registration code must reach this table by name. Each number must equal the function's parameter
// count; the null row marks the end.
extern const R_CallMethodDef typeInfoTestCallMethods[] = {
    QUILL_CALL(R_testTypeLibraryDescription, 4),
    QUILL_CALL(R_testWalkTypeInfo, 1),
    QUILL_CALL(R_testDescribedObject, 0),
    {nullptr, nullptr, 0},
};
