// The type information of a described server: one object holds the library
// and its types, which share the library's count, so that a type keeps
// its library alive and the library its types without a cycle of counts.
#include "server/typeInfo.h"

#include <cstring>
#include <deque>
#include <new>

#include "platform/com_object.h"
#include "platform/typeinfo_limits.h"  // for kMostTypeMembers, kMostMemberParameters

// Descriptions are refused past the limits when they are made, so that the
// counts below fit their words.
static_assert(kMostTypeMembers <= 0xFFFF && kMostMemberParameters <= 0x7FFF,
              "TYPEATTR's cFuncs is a WORD and FUNCDESC's cParams a SHORT");

namespace {

// Only the ASCII letters A to Z are folded, one unit to one unit, so a name keeps its length.
// Other letters, accented ones included, must match exactly.
OLECHAR folded(OLECHAR c) { return (c >= 'A' && c <= 'Z') ? (OLECHAR)(c - 'A' + 'a') : c; }

// Names match as clients match them: without regard to letter case.
bool sameName(const OLECHAR* a, const OleText& b) {
  // The caller's name ends at its null while the library's text carries its length, so both ends
  // are checked. Against "add", "ADD" matches, "Adds" fails in the loop when i reaches 3, and "Ad"
  // leaves the loop at i = 2 and fails the last test. A null name matches nothing, but an empty
  // one matches an empty text, which GetIDsOfNames has to allow for.
  if (a == nullptr) return false;
  size_t i = 0;
  for (; a[i] != 0; ++i)
    if (i >= b.size() || folded(a[i]) != folded(b[i])) return false;
  return i == b.size();
}

// A BSTR copy for an out-parameter the caller may leave null.
HRESULT giveText(BSTR* out, const OleText& text) {
  // A text the caller did not ask for counts as success, so callers can chain these calls without
  // testing each pointer. On failure *out is left null, and a caller that has already made other
  // strings must free them itself.
  if (out == nullptr) return S_OK;
  *out = SysAllocStringLen(text.data(), (UINT)text.size());
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// What a member answers among the dispatch flags.
WORD flagsServed(INVOKEKIND kind) {
  // Invoke tests this mask against the caller's wFlags, and one common bit is enough. Methods and
  // property gets answer to each other's flag, as a script engine may not know which of the two it
  // is calling. A put also takes a put by reference (4 | 8 = 12, and 12 & 8 is not zero), but a
  // putref member refuses a plain put (8 & 4 = 0).
  switch (kind) {
    case INVOKE_FUNC:
    case INVOKE_PROPERTYGET:
      return DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT:
      return DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    case INVOKE_PROPERTYPUTREF:
      return DISPATCH_PROPERTYPUTREF;
  }
  return 0;
}

// The two classes need each other: the library holds its types by value and each type points back
// to its library. So the type's methods that call the library are defined further down, where the
// library's class is complete.
class DescribedLibrary;

// A part of its library, whose count it shares.
class DescribedTypeInfo final : public ComPart<ITypeInfo> {
 public:
  // For the interface, the class or the events; m_enumeration stays null, which is how the methods
  // tell these from an enumeration.
  DescribedTypeInfo(DescribedLibrary* library, DescribedType which);
  // The enumeration at position in the library.
  DescribedTypeInfo(DescribedLibrary* library, const EnumDescription* enumeration, UINT position);

  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT STDMETHODCALLTYPE Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                                        WORD* pwOrdinal) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

 private:
  const TypeDescription& description() const;
  bool isClass() const { return m_which == describedClass; }
  // The members of this type: the interface's, the events', none for the class.
  const std::vector<MemberDescription>& members() const;
  size_t memberCount() const { return members().size(); }
  // The member a client means by memid: a property's get before its put.
  const MemberDescription* memberOf(MEMBERID memid) const;
  bool implements(UINT index) const;
  // An enumeration's constant by memid, or null.
  const ConstantDescription* constantOf(MEMBERID memid) const;
  void describeEnumeration(TYPEATTR* attr) const;

  // Not counted: the type is a member of the library it points to, so the pointer is valid for as
  // long as the type exists.
  DescribedLibrary* m_library;
  // An enumeration holds describedInterface here as a filler, so m_enumeration has to be tested
  // before this field is trusted to say what the type is. isClass needs no such test, since an
  // enumeration never holds describedClass.
  DescribedType m_which;
  // Set for an enumeration, whose place is m_position.
  const EnumDescription* m_enumeration = nullptr;
  // Meaningful only for an enumeration; the other types have their position in m_which.
  UINT m_position = 0;
};

// The three fixed types are members whether or not the server has events. Without events m_events
// exists but must not be handed out, so the lookups below ask hasEvents() or stay under
// typeCount() before they reach it.
class DescribedLibrary final : public ComObject<ITypeLib> {
 public:
  explicit DescribedLibrary(std::shared_ptr<const TypeDescription> description)
      : m_description(std::move(description)),
        m_interface(this, describedInterface),
        m_class(this, describedClass),
        m_events(this, describedEvents) {
    // Each type keeps a pointer into the description's own vector, which stays put because the
    // description is const and shared by the library. The position is worked out before the
    // element is added: with events, the first enumeration gets 3 + 0 = 3 and the second 3 + 1 =
    // 4.
    for (const EnumDescription& e : m_description->enumerations)
      m_enumerations.emplace_back(this, &e, firstEnumeration() + (UINT)m_enumerations.size());
  }

  UINT STDMETHODCALLTYPE GetTypeInfoCount() override { return typeCount(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_INVALIDARG;
    *ppTInfo = nullptr;
    // Past the end *ppTInfo is already null, which describedType relies on as it does not look at
    // the result.
    if (index >= typeCount()) return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = typeAtPosition(index);
    (*ppTInfo)->AddRef();
    return S_OK;
  }
  // The enumeration test comes first because position 2 has two meanings: the events' interface
  // when there are events, otherwise the first enumeration.
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (pTKind == nullptr) return E_INVALIDARG;
    if (index >= typeCount()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = index >= firstEnumeration() ? TKIND_ENUM : index == describedClass ? TKIND_COCLASS : TKIND_DISPATCH;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (ppTinfo == nullptr) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // GetTypeInfo does the counting, so each branch gives the caller exactly one reference.
    // Enumerations are not searched, as they have no GUID.
    if (IsEqualGUID(guid, m_description->interfaceId)) return GetTypeInfo(describedInterface, ppTinfo);
    if (IsEqualGUID(guid, m_description->classId)) return GetTypeInfo(describedClass, ppTinfo);
    // Without events, position 2 belongs to an enumeration or to nothing, so the events'
    // identifier must not be looked at then.
    if (m_description->hasEvents() && IsEqualGUID(guid, m_description->eventsId))
      return GetTypeInfo(describedEvents, ppTinfo);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (ppTLibAttr == nullptr) return E_INVALIDARG;
    TLIBATTR* attr = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
    if (attr == nullptr) return E_OUTOFMEMORY;
    // Zeroing also sets the fields not named below: the minor version is 0, which makes the
    // library 1.0, and no library flags are set.
    std::memset(attr, 0, sizeof *attr);
    attr->guid = m_description->libraryId;
    attr->lcid = LOCALE_NEUTRAL;
    attr->syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
    attr->wMajorVerNum = 1;
    *ppTLibAttr = attr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp != nullptr) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) override {
    // An index of -1 asks about the library itself; other valid indexes are passed on to the type
    // at that position.
    if (index == -1) {
      if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
      if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
      if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
      HRESULT hr = giveText(pBstrName, m_description->libraryName);
      if (SUCCEEDED(hr)) hr = giveText(pBstrDocString, m_description->libraryHelp);
      // A failure gives nothing back, the name already made included.
      if (FAILED(hr) && pBstrName != nullptr) {
        SysFreeString(*pBstrName);
        *pBstrName = nullptr;
      }
      return hr;
    }
    // The sign is tested before the cast to UINT below, which would turn a negative index into a
    // very large position.
    if (index < 0 || index >= (INT)typeCount()) return TYPE_E_ELEMENTNOTFOUND;
    return typeAtPosition((UINT)index)->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString,
                                                          pdwHelpContext, pBstrHelpFile);
  }
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
    if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
    *pfName = FALSE;
    // The spelling a name has in the library replaces the caller's.
    const OleText* found = findName(szNameBuf, nullptr, nullptr);
    if (found == nullptr) return S_OK;
    // A match has exactly as many characters as the caller's text, since folding is one to one, so
    // this stays inside the caller's buffer and the null at its end is left alone. "ADD" becomes
    // "Add" if that is how the library spells it.
    for (size_t i = 0; i < found->size(); ++i) szNameBuf[i] = (*found)[i];
    *pfName = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                                     USHORT* pcFound) override {
    if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr)
      return E_INVALIDARG;
    // pcFound carries the room in the caller's arrays on the way in and the number of matches on
    // the way out, so it is read before it is cleared. At most one match is given: a caller with
    // room for 5 gets 1.
    USHORT wanted = *pcFound;
    *pcFound = 0;
    if (wanted == 0) return S_OK;
    DescribedType which = describedInterface;
    MEMBERID id = MEMBERID_NIL;
    // A name that is not found is still a success; the caller learns it from *pcFound being 0, and
    // the arrays are not written.
    if (findName(szNameBuf, &which, &id) == nullptr) return S_OK;
    ppTInfo[0] = typeAtPosition((UINT)which);
    ppTInfo[0]->AddRef();
    rgMemId[0] = id;
    *pcFound = 1;
    return S_OK;
  }
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { CoTaskMemFree(pTLibAttr); }

  const TypeDescription& description() const { return *m_description; }
  // Enumerations follow the fixed types directly, so their first position moves with the events: 3
  // with them, 2 without. Code that turns positions into types must use this and not a constant.
  UINT firstEnumeration() const { return m_description->hasEvents() ? 3 : 2; }
  UINT typeCount() const { return firstEnumeration() + (UINT)m_enumerations.size(); }
  // The index must be below typeCount(), which the callers check or ensure, as nothing here does.
  // With events, index 4 gives element 4 - 3 = 1 of the enumerations. No count is added: callers
  // that hand the pointer out call AddRef.
  ITypeInfo* typeAtPosition(UINT index) {
    if (index >= firstEnumeration()) return &m_enumerations[index - firstEnumeration()];
    return typeAt((DescribedType)index);
  }
  // Only for the three fixed types: any other value falls to the interface, so an enumeration's
  // position has to go through typeAtPosition.
  ITypeInfo* typeAt(DescribedType which) {
    switch (which) {
      case describedClass:
        return &m_class;
      case describedEvents:
        return &m_events;
      default:
        return &m_interface;
    }
  }

 private:
  // Private, so that code outside can neither delete the library nor make one on the stack, where
  // it would end without regard to the counts that clients hold.
  ~DescribedLibrary() override = default;

  // The library's own spelling of a type's or member's name; *which and *id
  // say where it is (MEMBERID_NIL for a type).
  const OleText* findName(const OLECHAR* name, DescribedType* which, MEMBERID* id) const {
    const TypeDescription& d = *m_description;
    // Records the place of a match and returns its text. Either out-pointer may be null, as IsName
    // wants only the spelling.
    auto at = [&](DescribedType w, MEMBERID m, const OleText& text) {
      if (which != nullptr) *which = w;
      if (id != nullptr) *id = m;
      return &text;
    };
    // The first match wins, so the order decides between equal names: the fixed types' names, then
    // the interface's members, the events, and last each enumeration followed by its constants. A
    // method and an event of one name are therefore found as the method.
    if (sameName(name, d.name)) return at(describedInterface, MEMBERID_NIL, d.name);
    if (sameName(name, d.className)) return at(describedClass, MEMBERID_NIL, d.className);
    if (d.hasEvents() && sameName(name, d.eventsName)) return at(describedEvents, MEMBERID_NIL, d.eventsName);
    for (const MemberDescription& member : d.members)
      if (sameName(name, member.name)) return at(describedInterface, member.id, member.name);
    if (d.hasEvents())
      for (const MemberDescription& event : d.events)
        if (sameName(name, event.name)) return at(describedEvents, event.id, event.name);
    for (size_t e = 0; e < d.enumerations.size(); ++e) {
      // The position may lie beyond the named values of DescribedType. The enum has UINT as its
      // fixed underlying type, so it can hold any such position, and FindName casts it back to
      // UINT for typeAtPosition.
      auto place = (DescribedType)(firstEnumeration() + e);
      if (sameName(name, d.enumerations[e].name)) return at(place, MEMBERID_NIL, d.enumerations[e].name);
      for (const ConstantDescription& constant : d.enumerations[e].constants)
        if (sameName(name, constant.name)) return at(place, constant.id, constant.name);
    }
    return nullptr;
  }

  // Declared before the types so that it is set before the constructor reads it and is destroyed
  // after them, since the enumerations point into it.
  std::shared_ptr<const TypeDescription> m_description;
  DescribedTypeInfo m_interface;
  DescribedTypeInfo m_class;
  DescribedTypeInfo m_events;
  // A deque, which never moves its elements: clients hold pointers to them.
  std::deque<DescribedTypeInfo> m_enumerations;
};

const TypeDescription& DescribedTypeInfo::description() const { return m_library->description(); }

const std::vector<MemberDescription>& DescribedTypeInfo::members() const {
  static const std::vector<MemberDescription> none;
  // This test must come before the switch: an enumeration's m_which is describedInterface, and
  // without it the enumeration would show the interface's methods as its own.
  if (m_enumeration != nullptr) return none;
  switch (m_which) {
    case describedInterface:
      return description().members;
    case describedEvents:
      return description().events;
    default:
      return none;
  }
}

// A property's get and put share one identifier. A put met first is only remembered while the
// search goes on: with a put and then a get under id 5, the get is returned, and the put only if
// no get or method follows. Null means that the type has no such member, as is always so for the
// class and for enumerations.
const MemberDescription* DescribedTypeInfo::memberOf(MEMBERID memid) const {
  const MemberDescription* found = nullptr;
  for (const MemberDescription& member : members()) {
    if (member.id != memid) continue;
    if (member.kind == INVOKE_PROPERTYGET || member.kind == INVOKE_FUNC) return &member;
    if (found == nullptr) found = &member;
  }
  return found;
}

DescribedTypeInfo::DescribedTypeInfo(DescribedLibrary* library, DescribedType which)
    : ComPart(library, PartIdentity::own), m_library(library), m_which(which) {}

DescribedTypeInfo::DescribedTypeInfo(DescribedLibrary* library, const EnumDescription* enumeration, UINT position)
    : ComPart(library, PartIdentity::own),
      m_library(library),
      m_which(describedInterface),
      m_enumeration(enumeration),
      m_position(position) {}

const ConstantDescription* DescribedTypeInfo::constantOf(MEMBERID memid) const {
  if (m_enumeration == nullptr) return nullptr;
  for (const ConstantDescription& constant : m_enumeration->constants)
    if (constant.id == memid) return &constant;
  return nullptr;
}

// An enumeration is laid out as a LONG; it has no GUID.
void DescribedTypeInfo::describeEnumeration(TYPEATTR* attr) const {
  // Runs after GetTypeAttr has filled in its general values and replaces the pointer-sized
  // instance size and alignment with those of a LONG, 4 bytes each.
  attr->typekind = TKIND_ENUM;
  attr->cVars = (WORD)m_enumeration->constants.size();
  attr->cbSizeInstance = sizeof(LONG);
  attr->cbAlignment = sizeof(LONG);
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  TYPEATTR* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
  if (attr == nullptr) return E_OUTOFMEMORY;
  // Fields that are not set below have to read as zero, such as the counts of functions, variables
  // and implemented types that do not apply to this kind of type.
  std::memset(attr, 0, sizeof *attr);
  attr->lcid = LOCALE_NEUTRAL;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->cbSizeInstance = sizeof(void*);
  attr->cbAlignment = sizeof(void*);
  attr->wMajorVerNum = 1;
  attr->tdescAlias.vt = VT_EMPTY;
  if (m_enumeration != nullptr) {
    describeEnumeration(attr);
  } else if (isClass()) {
    attr->guid = description().classId;
    attr->typekind = TKIND_COCLASS;
    // Must agree with implements(), as clients go through the indexes below this count and ask for
    // the type and the flags of each.
    attr->cImplTypes = description().hasEvents() ? 2 : 1;
    attr->wTypeFlags = TYPEFLAG_FCANCREATE;
  } else {
    attr->guid = m_which == describedEvents ? description().eventsId : description().interfaceId;
    attr->typekind = TKIND_DISPATCH;
    attr->cFuncs = (WORD)memberCount();
    // A dispatch interface's table is IDispatch's seven slots.
    attr->cbSizeVft = (WORD)(7 * sizeof(void*));
    attr->wTypeFlags = TYPEFLAG_FDISPATCHABLE;
  }
  *ppTypeAttr = attr;
  return S_OK;
}

void STDMETHODCALLTYPE DescribedTypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { CoTaskMemFree(pTypeAttr); }

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp != nullptr) *ppTComp = nullptr;
  return E_NOTIMPL;
}

// A FUNCDESC is one block: the structure, its parameters' ELEMDESCs, and
// the element type of a vararg member's array; ReleaseFuncDesc frees it whole.
HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr || index >= memberCount()) return E_INVALIDARG;
  const MemberDescription& member = members()[index];
  size_t n = member.parameters.size();
  // Room for one array element type is always added, also for members that do not use it, which
  // keeps the size simple. With two parameters the block holds the FUNCDESC, two ELEMDESCs and
  // then the TYPEDESC.
  size_t bytes = sizeof(FUNCDESC) + n * sizeof(ELEMDESC) + sizeof(TYPEDESC);
  char* block = static_cast<char*>(CoTaskMemAlloc(bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  // The pointers and counts that are not set below, such as the list of status codes, must be null
  // or zero for the client.
  std::memset(block, 0, bytes);
  FUNCDESC* desc = reinterpret_cast<FUNCDESC*>(block);
  ELEMDESC* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
  TYPEDESC* element = reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + n * sizeof(ELEMDESC));
  desc->memid = member.id;
  desc->lprgelemdescParam = n > 0 ? params : nullptr;
  desc->funckind = FUNC_DISPATCH;
  desc->invkind = member.kind;
  desc->callconv = CC_STDCALL;
  desc->cParams = (SHORT)n;
  SHORT optional = 0;
  for (size_t i = 0; i < n; ++i) {
    const ParameterDescription& p = member.parameters[i];
    params[i].tdesc.vt = p.type;
    params[i].paramdesc.wParamFlags = PARAMFLAG_FIN | (p.optional ? PARAMFLAG_FOPT : 0);
    // Adds 1 for each optional parameter: with three parameters of which two are optional,
    // cParamsOpt becomes 2.
    optional = (SHORT)(optional + p.optional);
  }
  // The last parameter of a vararg member takes the extra arguments, so its own type is replaced
  // by a SAFEARRAY of VARIANT. Its lptdesc points into this same block, which is why freeing the
  // block once is enough.
  if (member.vararg && n > 0) {
    element->vt = VT_VARIANT;
    params[n - 1].tdesc.vt = VT_SAFEARRAY;
    params[n - 1].tdesc.lptdesc = element;
  }
  // By the convention of FUNCDESC, -1 says that the last parameter is an array of a variable
  // number of arguments, and it takes the place of the count of optional ones.
  desc->cParamsOpt = member.vararg ? (SHORT)-1 : optional;
  desc->elemdescFunc.tdesc.vt = member.result;
  desc->wFuncFlags = member.flags;
  *ppFuncDesc = desc;
  return S_OK;
}

void STDMETHODCALLTYPE DescribedTypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) { CoTaskMemFree(pFuncDesc); }

// Properties are described as get and put functions, so only an
// enumeration's constants are variables. A VARDESC is one block with its
// value; ReleaseVarDesc frees it whole.
HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (ppVarDesc != nullptr) *ppVarDesc = nullptr;
  if (ppVarDesc == nullptr || m_enumeration == nullptr || index >= m_enumeration->constants.size())
    return E_INVALIDARG;
  const ConstantDescription& constant = m_enumeration->constants[index];
  size_t bytes = sizeof(VARDESC) + sizeof(VARIANT);
  char* block = static_cast<char*>(CoTaskMemAlloc(bytes));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, bytes);
  VARDESC* desc = reinterpret_cast<VARDESC*>(block);
  // The value sits directly behind the structure, in the same block. It is a plain VT_I4 that owns
  // nothing, so ReleaseVarDesc needs no VariantClear before freeing the block.
  VARIANT* value = reinterpret_cast<VARIANT*>(block + sizeof(VARDESC));
  V_VT(value) = VT_I4;
  V_I4(value) = (LONG)constant.value;
  desc->memid = constant.id;
  desc->lpvarValue = value;
  desc->elemdescVar.tdesc.vt = VT_I4;
  // VAR_CONST tells the client to read lpvarValue and not the instance offset that shares its
  // union.
  desc->varkind = VAR_CONST;
  *ppVarDesc = desc;
  return S_OK;
}

void STDMETHODCALLTYPE DescribedTypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) { CoTaskMemFree(pVarDesc); }

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                                      UINT* pcNames) {
  if (pcNames == nullptr || (rgBstrNames == nullptr && cMaxNames > 0)) return E_INVALIDARG;
  *pcNames = 0;
  // Constants are tried first, and constantOf gives null for a type that is not an enumeration. A
  // constant has no parameters, so its own name is the only one to give.
  if (const ConstantDescription* constant = constantOf(memid)) {
    if (cMaxNames == 0) return S_OK;
    HRESULT hr = giveText(&rgBstrNames[0], constant->name);
    if (SUCCEEDED(hr)) *pcNames = 1;
    return hr;
  }
  const MemberDescription* member = memberOf(memid);
  if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // The member's name comes first and its parameters follow in order. These are pointers into the
  // description, so nothing is copied until the BSTRs are made.
  std::vector<const OleText*> names{&member->name};
  for (const ParameterDescription& p : member->parameters) {
    if (p.name.empty()) break;  // a put's new value has no name
    names.push_back(&p.name);
  }
  UINT given = 0;
  // Stops at whichever is shorter, the caller's array or the list: a method with parameters x and
  // y and room for 2 gives its own name and x, and *pcNames becomes 2.
  for (; given < cMaxNames && given < names.size(); ++given) {
    HRESULT hr = giveText(&rgBstrNames[given], *names[given]);
    if (FAILED(hr)) {
      while (given > 0) SysFreeString(rgBstrNames[--given]);
      return hr;
    }
  }
  *pcNames = given;
  return S_OK;
}

// The class implements the interface (index 0) and, with events, names
// their interface its default source (index 1).
bool DescribedTypeInfo::implements(UINT index) const {
  // The one rule that GetRefTypeOfImplType and GetImplTypeFlags share, so that they accept the
  // same indexes. Types other than the class implement nothing here.
  return isClass() && (index == 0 || (index == 1 && description().hasEvents()));
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (pRefType == nullptr) return E_INVALIDARG;
  // The reference handed out is the type's position in the library, not the index asked for: index
  // 1 gives describedEvents, which is 2. GetRefTypeInfo of the same class turns it back into a
  // type.
  if (!implements(index)) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = (HREFTYPE)(index == 0 ? describedInterface : describedEvents);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (pImplTypeFlags == nullptr) return E_INVALIDARG;
  if (!implements(index)) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // Accepts just the references that GetRefTypeOfImplType can give out. The events need the extra
  // test because typeAt would return m_events even for a server without any.
  bool referenced = hRefType == (HREFTYPE)describedInterface ||
                    (hRefType == (HREFTYPE)describedEvents && description().hasEvents());
  if (!isClass() || !referenced) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = m_library->typeAt((DescribedType)hRefType);
  (*ppTInfo)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  // Set before the search, so that each name that is not found reads as MEMBERID_NIL even when the
  // call fails.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  const MemberDescription* member = nullptr;
  // The first name is the member's. It is looked up again by identifier so that a name shared by a
  // get and a put leads to the get, whose parameters the remaining names are then matched against.
  for (size_t m = 0; m < memberCount() && member == nullptr; ++m)
    if (sameName(rgszNames[0], members()[m].name)) member = memberOf(members()[m].id);
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  pMemId[0] = member->id;
  bool allFound = true;
  // The other names are parameters, and a parameter's identifier is its position from 0: for a
  // method with x and y, "y" gives 1. An unknown name does not end the loop, so the rest are still
  // filled in, but the call as a whole then fails.
  for (UINT i = 1; i < cNames; ++i) {
    size_t p = 0;
    while (p < member->parameters.size() && !sameName(rgszNames[i], member->parameters[p].name)) ++p;
    // An empty name from the caller would match a parameter that has none, such as a put's new
    // value, so such a match is counted as not found.
    if (p < member->parameters.size() && !member->parameters[p].name.empty())
      pMemId[i] = (MEMBERID)p;
    else
      allFound = false;
  }
  return allFound ? S_OK : DISP_E_UNKNOWNNAME;
}

// As the platform's DispInvoke: the member must be there for the call's
// kind, and the instance (an IDispatch of this interface) answers.
HRESULT STDMETHODCALLTYPE DescribedTypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags,
                                                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                                    UINT* puArgErr) {
  if (pvInstance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  // All members are looked at, not just the one memberOf prefers: for a property with both,
  // memberOf gives the get, and a call with the put flag would be refused although the put is
  // there.
  bool served = false;
  for (const MemberDescription& member : members())
    served = served || (member.id == memid && (flagsServed(member.kind) & wFlags) != 0);
  if (!served) return DISP_E_MEMBERNOTFOUND;
  // The void pointer is cast without any adjustment or query, so the caller must pass the object's
  // IDispatch pointer itself and not another of its interfaces.
  IDispatch* instance = static_cast<IDispatch*>(pvInstance);
  return instance->Invoke(memid, IID_NULL, LOCALE_USER_DEFAULT, wFlags, pDispParams, pVarResult, pExcepInfo,
                          puArgErr);
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                                              DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  // The texts are chosen before an out-parameter is touched, so an unknown member returns with the
  // caller's variables unchanged.
  const OleText* name = nullptr;
  const OleText* help = nullptr;
  // Stands in for help that a type does not have. It is static because help points to it until the
  // end of the method.
  static const OleText none;
  if (m_enumeration != nullptr) {
    const ConstantDescription* constant = constantOf(memid);
    // MEMBERID_NIL asks about the enumeration itself; only another identifier has to belong to a
    // constant.
    if (memid != MEMBERID_NIL && constant == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    name = constant != nullptr ? &constant->name : &m_enumeration->name;
    help = &none;
  } else if (memid == MEMBERID_NIL) {
    name = isClass() ? &description().className
                     : m_which == describedEvents ? &description().eventsName : &description().name;
    help = m_which == describedInterface ? &description().help : &none;
  } else if (const MemberDescription* member = memberOf(memid)) {
    name = &member->name;
    help = &member->help;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
  if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
  if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
  HRESULT hr = giveText(pBstrName, *name);
  // No documentation is a null string, as the platform's libraries give it.
  if (SUCCEEDED(hr) && !help->empty()) hr = giveText(pBstrDocString, *help);
  // If the help text could not be made, the name made before it is freed and set to null, so that
  // a failed call leaves the caller nothing to free.
  if (FAILED(hr) && pBstrName != nullptr) {
    SysFreeString(*pBstrName);
    *pBstrName = nullptr;
  }
  return hr;
}

// Neither type is a module: no member lives in a DLL.
HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                                                         WORD* pwOrdinal) {
  if (pBstrDllName != nullptr) *pBstrDllName = nullptr;
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pwOrdinal != nullptr) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return TYPE_E_WRONGTYPEKIND;
}

// Only a class makes instances, through the class object its identifier
// names.
HRESULT STDMETHODCALLTYPE DescribedTypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) {
  if (ppvObj == nullptr) return E_INVALIDARG;
  *ppvObj = nullptr;
  // Checked in this order, a type that is not the class answers that it is the wrong kind even
  // when an outer object is passed.
  if (!isClass()) return TYPE_E_WRONGTYPEKIND;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // The instance comes from COM by the class identifier and not from this library, so this works
  // only where COM can find a server for that class.
  return CoCreateInstance(description().classId, nullptr, CLSCTX_SERVER, riid, ppvObj);
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (pBstrMops == nullptr) return E_INVALIDARG;
  *pBstrMops = nullptr;
  // Success with a null string says that the member has no marshaling codes, whatever identifier
  // was passed.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DescribedTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib == nullptr) return E_INVALIDARG;
  *ppTLib = m_library;
  m_library->AddRef();
  // An enumeration answers with m_position, since its m_which would claim position 0, the
  // interface's. The answer is the index that the library's GetTypeInfo takes to give this same
  // type.
  if (pIndex != nullptr) *pIndex = m_enumeration != nullptr ? m_position : (UINT)m_which;
  return S_OK;
}

}  // namespace

ITypeLib* newDescribedLibrary(std::shared_ptr<const TypeDescription> description) {
  // No C++ exception may reach the COM callers, so running out of memory becomes a null result
  // that the caller has to test for.
  try {
    return new DescribedLibrary(std::move(description));
  } catch (const std::bad_alloc&) {
    return nullptr;  // the enumerations' types could not be made
  }
}

ITypeInfo* describedType(ITypeLib* library, DescribedType which) {
  ITypeInfo* type = nullptr;
  // A position past the end leaves type null. Ask for describedEvents only when the description
  // has events: otherwise position 2 is the first enumeration, if there is one, and that is what
  // comes back.
  if (library != nullptr) library->GetTypeInfo((UINT)which, &type);
  return type;
}
