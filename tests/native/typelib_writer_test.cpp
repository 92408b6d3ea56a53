// The type library writer (CreateTypeLib2) and what it builds on: the hash
// of names, the standard OLE library LoadRegTypeLib hands out. Wine's loader
// reads what our layer writes in make test-hosts (tests/typelib) and, built
// for Windows, the sample's bytes here (a class with a default source too);
// these tests show what a loader does not: the bytes no loader checks (names'
// hashes and their chains, on which binding by name relies), the answers to
// bad calls, a second save and a save that cannot write.
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "typelib_sample.h"

namespace {

using sample::Held;

// Whether text in the platform's files and hashes is code page 1252, as
// the expected values below were measured: our layer's always is; the
// system's follows the process's ANSI code page, which the Windows build of
// these tests leaves at the system's (unlike the other native tests').
bool westernCodePage() {
#ifdef _WIN32
  return GetACP() == 1252;
#else
  return true;
#endif
}

class TypeLibraryWriterTest : public TemporaryFolderTest {
 protected:
  OleText pathOf(const std::string& name) const {
    std::string path = folder + "/" + name;
    return OleText(path.begin(), path.end());
  }
  std::string narrowPath(const std::string& name) const { return folder + "/" + name; }

  // A library at name with the sample's types, not yet saved.
  void buildSample(const std::string& name, ICreateTypeLib2** library) {
    ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf(name).c_str(), library), S_OK);
    ASSERT_EQ(sample::build(*library), S_OK);
  }
};

TEST(NameHashTest, HashesNamesAsThePlatformDoes) {
  // Measured from Wine's LHashValOfNameSys in a process whose ANSI code
  // page is 1252.
  struct Case {
    const OLECHAR* name;
    ULONG hash;
    bool western;  // needs the Western code page
  };
  const Case cases[] = {
      {OLESTR("Budget"), 0x0010450d, false},
      {OLESTR("budget"), 0x0010450d, false},  // letter case folds
      {OLESTR("DeclaredClass"), 0x001067fc, false},
      {OLESTR("x"), 0x0010106f, false},
      {OLESTR("Size"), 0x0010fbee, false},
      {OLESTR("AAAAAAAAAAAA"), 0x001094e0, false},  // past 32 bits before the modulus
      {OLESTR(""), 0x00107015, false},
      {OLESTR("gr\u00f6\u00dfe"), 0x00100390, true},
      {OLESTR("\u00e9t\u00e9"), 0x00108aac, true},
      {OLESTR("\u4e2d"), 0x00101056, true},  // not in the code page: '?'
  };
  for (const Case& c : cases) {
    if (c.western && !westernCodePage()) continue;
    std::string shown(c.name, c.name + std::char_traits<OLECHAR>::length(c.name));
    EXPECT_EQ(LHashValOfNameSys(SYS_WIN64, LOCALE_NEUTRAL, c.name), c.hash) << shown;
    EXPECT_EQ(LHashValOfNameSys(SYS_WIN32, 0x409, c.name), c.hash) << shown;
  }
}

TEST(StandardLibraryTest, HandsOutIDispatchAsTypeLibrariesImportIt) {
  Held<ITypeLib> library;
  ASSERT_EQ(LoadRegTypeLib(sample::kStandardLibrary, 2, 0, LOCALE_NEUTRAL, &library.p), S_OK);
  Held<ITypeInfo> dispatch;
  ASSERT_EQ(library.p->GetTypeInfoOfGuid(IID_IDispatch, &dispatch.p), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(dispatch.p->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IDispatch);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->cFuncs, 4);
  EXPECT_EQ(attr->cbSizeVft, 7 * sizeof(void*));  // IUnknown's three, then its four
  dispatch.p->ReleaseTypeAttr(attr);
  BSTR name = nullptr;
  ASSERT_EQ(dispatch.p->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(OleText(name), OleText(OLESTR("IDispatch")));
  SysFreeString(name);

  Held<ITypeLib> containing;
  UINT index = 99;
  ASSERT_EQ(dispatch.p->GetContainingTypeLib(&containing.p, &index), S_OK);
  TLIBATTR* libraryAttr = nullptr;
  ASSERT_EQ(containing.p->GetLibAttr(&libraryAttr), S_OK);
  EXPECT_TRUE(libraryAttr->guid == sample::kStandardLibrary);
  EXPECT_EQ(libraryAttr->wMajorVerNum, 2);
  EXPECT_EQ(libraryAttr->wMinorVerNum, 0);
  containing.p->ReleaseTLibAttr(libraryAttr);
  Held<ITypeInfo> again;
  ASSERT_EQ(containing.p->GetTypeInfo(index, &again.p), S_OK);
  EXPECT_EQ(again.p, dispatch.p);

  const GUID unknown = {0x0C8B5F1E, 0x7A4D, 0x4E52, {0x9B, 0x3A, 0x61, 0xD0, 0x2E, 0x77, 0x18, 0xC5}};
  Held<ITypeLib> none;
  EXPECT_EQ(LoadRegTypeLib(unknown, 1, 0, LOCALE_NEUTRAL, &none.p), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(sample::kStandardLibrary, 9, 0, LOCALE_NEUTRAL, &none.p), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(none.p, nullptr);
}

// Every byte, the names' hashes and chains among them, as Wine's writer
// lays them out for the same calls.
TEST_F(TypeLibraryWriterTest, WritesWhatWinesWriterWritesForTheSameCalls) {
  if (!kOurLayer && !runningUnderWine()) GTEST_SKIP() << "the platform's own writer lays its files out its own way";
  if (!westernCodePage()) GTEST_SKIP() << "the sample's names need code page 1252, which this process does not use";
  Held<ICreateTypeLib2> library;
  buildSample("sample.tlb", &library.p);
  ASSERT_EQ(library.p->SaveAllChanges(), S_OK);
  std::string written = contents(narrowPath("sample.tlb"));
  std::string expected(reinterpret_cast<const char*>(sample::kSampleLibrary), sizeof sample::kSampleLibrary);
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "at byte 0x" << std::hex << i;
}

TEST_F(TypeLibraryWriterTest, SavesAgainTheSameBytes) {
  Held<ICreateTypeLib2> library;
  buildSample("again.tlb", &library.p);
  ASSERT_EQ(library.p->SaveAllChanges(), S_OK);
  std::string first = contents(narrowPath("again.tlb"));
  ASSERT_GT(first.size(), 4u);
  EXPECT_EQ(first.substr(0, 4), "MSFT");
  ASSERT_EQ(library.p->SaveAllChanges(), S_OK);
  EXPECT_EQ(contents(narrowPath("again.tlb")), first);
}

TEST_F(TypeLibraryWriterTest, ASaveThatCannotWriteSaysSoAndLeavesNoFile) {
  Held<ICreateTypeLib2> library;
  buildSample("missing/folder.tlb", &library.p);
  EXPECT_EQ(library.p->SaveAllChanges(), TYPE_E_IOERROR);
  EXPECT_FALSE(std::filesystem::exists(narrowPath("missing")));
}

#ifdef _WIN32
// A member of a loaded type by identifier and kind (a loader may list
// IDispatch's own functions first), or null.
FUNCDESC* memberOf(ITypeInfo* type, MEMBERID id, INVOKEKIND kind) {
  TYPEATTR* attr = nullptr;
  if (FAILED(type->GetTypeAttr(&attr))) return nullptr;
  WORD count = attr->cFuncs;
  type->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(type->GetFuncDesc(i, &desc))) return nullptr;
    if (desc->memid == id && desc->invkind == kind) return desc;
    type->ReleaseFuncDesc(desc);
  }
  return nullptr;
}

// Every name of member id: itself first, then its parameters.
std::vector<OleText> namesOf(ITypeInfo* type, MEMBERID id) {
  BSTR names[8] = {};
  UINT got = 0;
  std::vector<OleText> texts;
  if (FAILED(type->GetNames(id, names, 8, &got))) return texts;
  for (UINT i = 0; i < got; ++i) {
    texts.push_back(textOf(names[i]));
    SysFreeString(names[i]);
  }
  return texts;
}

OleText nameOf(ITypeInfo* type) {
  BSTR name = nullptr;
  if (FAILED(type->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return OLESTR("<failed>");
  OleText text = textOf(name);
  SysFreeString(name);
  return text;
}

// The system's loader reads the sample's bytes, which our layer's writer
// writes (above): every type, the class's default interface and default
// source, members found by name through the hashes. Our layer has no loader.
TEST_F(TypeLibraryWriterTest, TheSystemsLoaderReadsTheSample) {
  {
    std::ofstream out(narrowPath("sample.tlb"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(sample::kSampleLibrary), sizeof sample::kSampleLibrary);
  }
  Held<ITypeLib> library;
  ASSERT_EQ(LoadTypeLibEx(pathOf("sample.tlb").c_str(), REGKIND_NONE, &library.p), S_OK);
  TLIBATTR* libraryAttr = nullptr;
  ASSERT_EQ(library.p->GetLibAttr(&libraryAttr), S_OK);
  EXPECT_TRUE(libraryAttr->guid == sample::kLibrary);
  EXPECT_EQ(libraryAttr->wMajorVerNum, 1);
  EXPECT_EQ(libraryAttr->wMinorVerNum, 2);
  EXPECT_EQ(libraryAttr->syskind, SYS_WIN64);
  EXPECT_EQ(libraryAttr->lcid, (LCID)LOCALE_NEUTRAL);
  library.p->ReleaseTLibAttr(libraryAttr);
  BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
  ASSERT_EQ(library.p->GetDocumentation(-1, &name, &doc, nullptr, &helpFile), S_OK);
  EXPECT_EQ(textOf(name), OleText(OLESTR("Sample")));
  EXPECT_EQ(textOf(doc), OleText(OLESTR("A sample library")));
  EXPECT_EQ(textOf(helpFile), OleText(OLESTR("sample.chm")));
  SysFreeString(name);
  SysFreeString(doc);
  SysFreeString(helpFile);
  ASSERT_EQ(library.p->GetTypeInfoCount(), 3u);

  // The class names the interface its default and the events its default
  // source, each a dispatch interface deriving from IDispatch.
  struct Implemented {
    const OLECHAR* name;
    GUID guid;
    INT flags;
  };
  const Implemented implemented[] = {
      {OLESTR("Calculator"), sample::kInterface, IMPLTYPEFLAG_FDEFAULT},
      {OLESTR("CalculatorEvents"), sample::kEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
  };
  Held<ITypeInfo> theClass;
  ASSERT_EQ(library.p->GetTypeInfoOfGuid(sample::kClass, &theClass.p), S_OK);
  EXPECT_EQ(nameOf(theClass.p), OleText(OLESTR("CalculatorClass")));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(theClass.p->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attr->cImplTypes, 2);
  theClass.p->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < 2; ++i) {
    const Implemented& expected = implemented[i];
    INT flags = 0;
    EXPECT_EQ(theClass.p->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, expected.flags) << i;
    HREFTYPE reference = 0;
    ASSERT_EQ(theClass.p->GetRefTypeOfImplType(i, &reference), S_OK);
    Held<ITypeInfo> type;
    ASSERT_EQ(theClass.p->GetRefTypeInfo(reference, &type.p), S_OK);
    EXPECT_EQ(nameOf(type.p), OleText(expected.name)) << i;
    ASSERT_EQ(type.p->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == expected.guid) << i;
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH) << i;
    type.p->ReleaseTypeAttr(attr);
    ASSERT_EQ(type.p->GetRefTypeOfImplType(0, &reference), S_OK);
    Held<ITypeInfo> base;
    ASSERT_EQ(type.p->GetRefTypeInfo(reference, &base.p), S_OK);
    EXPECT_EQ(nameOf(base.p), OleText(OLESTR("IDispatch"))) << i;
  }

  // Binding by name, which goes through the names' hashes.
  struct Bound {
    const OLECHAR* names[3];
    UINT count;
    MEMBERID ids[3];
  };
  const Bound bound[] = {
      {{OLESTR("add"), OLESTR("B"), OLESTR("a")}, 3, {1, 1, 0}},
      {{OLESTR("PRECISION")}, 1, {2}},
      {{OLESTR("Name")}, 1, {DISPID_VALUE}},
      {{OLESTR("_NewEnum")}, 1, {DISPID_NEWENUM}},
  };
  Held<ITypeInfo> calculator;
  ASSERT_EQ(library.p->GetTypeInfoOfGuid(sample::kInterface, &calculator.p), S_OK);
  for (const Bound& b : bound) {
    MEMBERID ids[3] = {};
    EXPECT_EQ(calculator.p->GetIDsOfNames(const_cast<LPOLESTR*>(b.names), b.count, ids), S_OK);
    for (UINT i = 0; i < b.count; ++i) EXPECT_EQ(ids[i], b.ids[i]) << i;
  }
  MEMBERID missing = 0;
  const OLECHAR* nothing[] = {OLESTR("Subtract")};
  EXPECT_EQ(calculator.p->GetIDsOfNames(const_cast<LPOLESTR*>(nothing), 1, &missing), DISP_E_UNKNOWNNAME);
  if (westernCodePage()) {
    const OLECHAR* size[] = {OLESTR("GR\u00d6\u00dfE")};
    MEMBERID sizeId = 0;
    EXPECT_EQ(calculator.p->GetIDsOfNames(const_cast<LPOLESTR*>(size), 1, &sizeId), S_OK);
    EXPECT_EQ(sizeId, 3);
  }

  FUNCDESC* add = memberOf(calculator.p, 1, INVOKE_FUNC);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->cParams, 2);
  EXPECT_EQ(add->cParamsOpt, 1);
  EXPECT_EQ(add->elemdescFunc.tdesc.vt, VT_R8);
  EXPECT_EQ(add->lprgelemdescParam[0].tdesc.vt, VT_R8);
  EXPECT_EQ(add->lprgelemdescParam[1].tdesc.vt, VT_VARIANT);
  EXPECT_EQ(add->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
  calculator.p->ReleaseFuncDesc(add);
  EXPECT_EQ(namesOf(calculator.p, 1), (std::vector<OleText>{OLESTR("Add"), OLESTR("a"), OLESTR("b")}));
  ASSERT_EQ(calculator.p->GetDocumentation(1, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(textOf(doc), OleText(OLESTR("Adds two numbers")));
  SysFreeString(doc);
  FUNCDESC* put = memberOf(calculator.p, 2, INVOKE_PROPERTYPUT);
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(put->cParams, 1);
  EXPECT_EQ(put->lprgelemdescParam[0].tdesc.vt, VT_I4);
  calculator.p->ReleaseFuncDesc(put);
  FUNCDESC* newEnum = memberOf(calculator.p, DISPID_NEWENUM, INVOKE_PROPERTYGET);
  ASSERT_NE(newEnum, nullptr);
  EXPECT_EQ(newEnum->wFuncFlags, FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN);
  EXPECT_EQ(newEnum->elemdescFunc.tdesc.vt, VT_UNKNOWN);
  calculator.p->ReleaseFuncDesc(newEnum);
  FUNCDESC* size = memberOf(calculator.p, 3, INVOKE_FUNC);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  calculator.p->ReleaseFuncDesc(size);

  Held<ITypeInfo> events;
  ASSERT_EQ(library.p->GetTypeInfoOfGuid(sample::kEvents, &events.p), S_OK);
  ASSERT_EQ(events.p->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FHIDDEN), TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FHIDDEN);
  events.p->ReleaseTypeAttr(attr);
  FUNCDESC* computed = memberOf(events.p, 1, INVOKE_FUNC);
  ASSERT_NE(computed, nullptr);
  EXPECT_EQ(computed->cParams, 1);
  EXPECT_EQ(computed->lprgelemdescParam[0].tdesc.vt, VT_R8);
  events.p->ReleaseFuncDesc(computed);
  EXPECT_EQ(namesOf(events.p, 1), (std::vector<OleText>{OLESTR("Computed"), OLESTR("value")}));
}
#endif

// Calls the writer answers as the platform's documentation says (and
// Wine's writer does).
TEST_F(TypeLibraryWriterTest, RefusesBadCalls) {
  ICreateTypeLib2* unused = nullptr;
  EXPECT_EQ(CreateTypeLib2(SYS_WIN64, nullptr, &unused), E_INVALIDARG);
  Held<ICreateTypeLib2> library;
  ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf("bad.tlb").c_str(), &library.p), S_OK);
  Held<ICreateTypeInfo> type;
  ASSERT_EQ(sample::addInterface(library.p, OLESTR("Iface"), sample::kInterface, TYPEFLAG_FDISPATCHABLE, &type.p), S_OK);
  Held<ICreateTypeInfo> theClass;
  ASSERT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Cls")), TKIND_COCLASS, &theClass.p), S_OK);
  ICreateTypeInfo* again = nullptr;
  EXPECT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Cls")), TKIND_COCLASS, &again), TYPE_E_NAMECONFLICT);
  EXPECT_EQ(library.p->CreateTypeInfo(nullptr, TKIND_COCLASS, &again), E_INVALIDARG);
  EXPECT_EQ(again, nullptr);

  FUNCDESC go = {};
  go.memid = 1;
  go.funckind = FUNC_DISPATCH;
  go.invkind = INVOKE_FUNC;
  go.callconv = CC_STDCALL;
  go.elemdescFunc.tdesc.vt = VT_VARIANT;
  ELEMDESC parameter = {};
  parameter.tdesc.vt = VT_VARIANT;
  parameter.paramdesc.wParamFlags = PARAMFLAG_FIN;
  go.cParams = 1;
  go.lprgelemdescParam = &parameter;
  LPOLESTR goNames[] = {const_cast<LPOLESTR>(OLESTR("Go")), const_cast<LPOLESTR>(OLESTR("x")),
                        const_cast<LPOLESTR>(OLESTR("y"))};

  EXPECT_EQ(type.p->AddFuncDesc(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(type.p->AddFuncDesc(1, &go), TYPE_E_ELEMENTNOTFOUND);  // past the end
  EXPECT_EQ(theClass.p->AddFuncDesc(0, &go), TYPE_E_BADMODULEKIND);
  ASSERT_EQ(type.p->AddFuncDesc(0, &go), S_OK);
  ASSERT_EQ(type.p->AddFuncDesc(1, &go), S_OK);
  EXPECT_EQ(type.p->SetFuncAndParamNames(0, goNames, 3), TYPE_E_ELEMENTNOTFOUND);  // more names than parameters
  EXPECT_EQ(type.p->SetFuncAndParamNames(0, goNames, 0), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(type.p->SetFuncAndParamNames(2, goNames, 2), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(type.p->SetFuncAndParamNames(0, nullptr, 2), E_INVALIDARG);
  ASSERT_EQ(type.p->SetFuncAndParamNames(0, goNames, 2), S_OK);
  EXPECT_EQ(type.p->SetFuncAndParamNames(1, goNames, 2), TYPE_E_AMBIGUOUSNAME);  // two methods "Go"
  EXPECT_EQ(type.p->SetFuncDocString(2, const_cast<LPOLESTR>(OLESTR("x"))), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(type.p->SetFuncDocString(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(type.p->AddImplType(1, 1), TYPE_E_ELEMENTNOTFOUND);  // a second base
  EXPECT_EQ(type.p->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), TYPE_E_BADMODULEKIND);
  EXPECT_EQ(theClass.p->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(type.p->AddRefTypeInfo(nullptr, nullptr), E_INVALIDARG);
}

// What our layer's writer does not write says so, rather than writing a
// library that would not say what was asked.
TEST_F(TypeLibraryWriterTest, AnswersENotImplForWhatItDoesNotWrite) {
  if (!kOurLayer) GTEST_SKIP() << "the platform's writer writes all of it";
  ICreateTypeLib2* unused = nullptr;
  EXPECT_EQ(CreateTypeLib2(SYS_WIN16, pathOf("w16.tlb").c_str(), &unused), E_NOTIMPL);
  Held<ICreateTypeLib2> library;
  ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf("limits.tlb").c_str(), &library.p), S_OK);
  EXPECT_EQ(library.p->SetLcid(0x411), E_NOTIMPL);  // names would hash by another table
  ICreateTypeInfo* other = nullptr;
  EXPECT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Record")), TKIND_RECORD, &other), E_NOTIMPL);
  Held<ICreateTypeInfo> type;
  ASSERT_EQ(sample::addInterface(library.p, OLESTR("Iface"), sample::kInterface, TYPEFLAG_FDISPATCHABLE, &type.p), S_OK);
  ELEMDESC withDefault = {};
  withDefault.tdesc.vt = VT_I4;
  withDefault.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
  FUNCDESC go = {};
  go.memid = 1;
  go.funckind = FUNC_DISPATCH;
  go.invkind = INVOKE_FUNC;
  go.callconv = CC_STDCALL;
  go.cParams = 1;
  go.lprgelemdescParam = &withDefault;
  EXPECT_EQ(type.p->AddFuncDesc(0, &go), E_NOTIMPL);  // default values
  go.funckind = FUNC_PUREVIRTUAL;
  go.cParams = 0;
  EXPECT_EQ(type.p->AddFuncDesc(0, &go), E_NOTIMPL);  // a virtual table's function
  VARDESC variable = {};
  EXPECT_EQ(type.p->AddVarDesc(0, &variable), E_NOTIMPL);

  // A class names only types it can refer to.
  Held<ICreateTypeInfo> theClass;
  ASSERT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Cls")), TKIND_COCLASS, &theClass.p), S_OK);
  EXPECT_EQ(theClass.p->AddImplType(0, 0x1234), TYPE_E_ELEMENTNOTFOUND);
  // A type of another library being written is not one of this library's.
  Held<ICreateTypeLib2> second;
  ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf("second.tlb").c_str(), &second.p), S_OK);
  Held<ICreateTypeInfo> foreign;
  ASSERT_EQ(second.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Foreign")), TKIND_DISPATCH, &foreign.p), S_OK);
  Held<ITypeInfo> foreignInfo;
  ASSERT_EQ(foreign.p->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&foreignInfo.p)), S_OK);
  HREFTYPE reference = 77;
  EXPECT_EQ(theClass.p->AddRefTypeInfo(foreignInfo.p, &reference), E_NOTIMPL);
  EXPECT_EQ(reference, 77u);
}

// An enumeration's constants, as Wine's writer writes them for the same
// calls: a record each (its size and index, the type VT_I4, VAR_CONST, the
// value), then the identifiers and the records' offsets; a value of 26 bits
// or fewer in the record's word, any other an entry of the custom data
// segment (its VARTYPE, its bytes, padded).
TEST_F(TypeLibraryWriterTest, WritesAnEnumerationsConstantsAsRecords) {
  Held<ICreateTypeLib2> library;
  ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf("enum.tlb").c_str(), &library.p), S_OK);
  Held<ICreateTypeInfo> colour;
  ASSERT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Colour")), TKIND_ENUM, &colour.p), S_OK);
  const struct {
    const OLECHAR* name;
    LONG value;
  } constants[] = {{OLESTR("Red"), 1}, {OLESTR("Below"), -5}};
  for (UINT i = 0; i < 2; ++i) {
    VARIANT value;
    V_VT(&value) = VT_I4;
    V_I4(&value) = constants[i].value;
    VARDESC desc = {};
    desc.memid = 0x40000000 + (MEMBERID)i;
    desc.lpvarValue = &value;
    desc.elemdescVar.tdesc.vt = VT_I4;
    desc.varkind = VAR_CONST;
    ASSERT_EQ(colour.p->AddVarDesc(i, &desc), S_OK);
    ASSERT_EQ(colour.p->SetVarName(i, const_cast<LPOLESTR>(constants[i].name)), S_OK);
  }
  ASSERT_EQ(library.p->SaveAllChanges(), S_OK);
  std::string file = contents(narrowPath("enum.tlb"));
  auto word = [&](size_t at) -> uint32_t {
    return at + 4 <= file.size() ? (uint32_t)(uint8_t)file[at] | (uint32_t)(uint8_t)file[at + 1] << 8 |
                                       (uint32_t)(uint8_t)file[at + 2] << 16 | (uint32_t)(uint8_t)file[at + 3] << 24
                                 : 0xDEADBEEF;
  };
  ASSERT_EQ(word(0x20), 1u);  // one type
  const size_t directory = 0x54 + 4;
  size_t typeEntry = word(directory);            // the type table's segment
  size_t customData = word(directory + 11 * 16);  // the custom data's
  EXPECT_EQ(word(typeEntry + 6 * 4), 2u << 16);  // two variables, no functions
  size_t block = word(typeEntry + 4);
  ASSERT_EQ(word(block), 40u);  // the records' bytes
  size_t records = block + 4;
  // The kind beside the VARDESC size a loader allocates, in this machine's
  // layout as for functions.
  const uint32_t kind = (uint32_t)(sizeof(VARDESC) + sizeof(VARIANT)) << 16 | VAR_CONST;
  const uint32_t expected[] = {
      0x00000014, 0x80030003, 0, kind, 0x8C000001,  // Red: 1 in the word
      0x00010014, 0x80030003, 0, kind, 0,           // Below: custom data at 0
      0x40000000, 0x40000001,                       // the identifiers
      0, 20};                                       // the records' offsets, after the names'
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(word(records + 4 * i), expected[i]) << "word " << i;
  for (size_t i = 12; i < 14; ++i) EXPECT_EQ(word(records + 4 * (i + 2)), expected[i]) << "word " << i;
  EXPECT_EQ(file.substr(customData, 8), std::string("\x03\x00\xFB\xFF\xFF\xFFWW", 8));
}

// What the enumerations' calls refuse.
TEST_F(TypeLibraryWriterTest, RefusesConstantsItDoesNotWrite) {
  if (!kOurLayer) GTEST_SKIP() << "the platform's writer writes other variables too";
  Held<ICreateTypeLib2> library;
  ASSERT_EQ(CreateTypeLib2(SYS_WIN64, pathOf("enum.tlb").c_str(), &library.p), S_OK);
  Held<ICreateTypeInfo> colour;
  ASSERT_EQ(library.p->CreateTypeInfo(const_cast<LPOLESTR>(OLESTR("Colour")), TKIND_ENUM, &colour.p), S_OK);
  VARIANT value;
  V_VT(&value) = VT_I4;
  V_I4(&value) = 3;
  VARDESC desc = {};
  desc.memid = 0x40000000;
  desc.lpvarValue = &value;
  desc.elemdescVar.tdesc.vt = VT_I4;
  desc.varkind = VAR_CONST;
  EXPECT_EQ(colour.p->AddVarDesc(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(colour.p->AddVarDesc(1, &desc), TYPE_E_ELEMENTNOTFOUND);  // past the end
  desc.varkind = VAR_STATIC;
  EXPECT_EQ(colour.p->AddVarDesc(0, &desc), E_NOTIMPL);
  desc.varkind = VAR_CONST;
  desc.elemdescVar.tdesc.vt = VT_BSTR;
  EXPECT_EQ(colour.p->AddVarDesc(0, &desc), E_NOTIMPL);
  desc.elemdescVar.tdesc.vt = VT_I4;
  desc.lpvarValue = nullptr;
  EXPECT_EQ(colour.p->AddVarDesc(0, &desc), E_INVALIDARG);
  desc.lpvarValue = &value;
  ASSERT_EQ(colour.p->AddVarDesc(0, &desc), S_OK);
  ASSERT_EQ(colour.p->AddVarDesc(1, &desc), S_OK);
  EXPECT_EQ(colour.p->SetVarName(2, const_cast<LPOLESTR>(OLESTR("Red"))), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(colour.p->SetVarName(0, nullptr), E_INVALIDARG);
  ASSERT_EQ(colour.p->SetVarName(0, const_cast<LPOLESTR>(OLESTR("Red"))), S_OK);
  EXPECT_EQ(colour.p->SetVarName(1, const_cast<LPOLESTR>(OLESTR("Red"))), TYPE_E_AMBIGUOUSNAME);
  FUNCDESC go = {};
  go.funckind = FUNC_DISPATCH;
  go.invkind = INVOKE_FUNC;
  EXPECT_EQ(colour.p->AddFuncDesc(0, &go), TYPE_E_BADMODULEKIND);  // an enumeration has no functions
}

}  // namespace
