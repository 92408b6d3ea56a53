// CreateTypeLib2 and the objects it hands out: a library (ICreateTypeLib2)
// whose types (ICreateTypeInfo2, and ITypeInfo for AddRefTypeInfo) are
// dispatch interfaces and classes, written by SaveAllChanges in the format
// LoadTypeLibEx reads. Types may derive from the standard OLE library's
// interfaces and name each other; what else the platform's writer offers
// (variables, modules, custom data, other libraries' types) answers
// E_NOTIMPL. Types share their library's reference count, as the library
// holds them.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel_api.h"
#include "platform/oleaut_api.h"
#include "platform/stdole_library.h"
#include "platform/typeinfo_stubs.h"
#include "platform/typeinfo_limits.h"  // for kMostTypeMembers, kMostMemberParameters
#include "platform/typelib_format.h"
#include "platform/typelib_text.h"

namespace quill_platform {

namespace {

using msft::kNone;

// Asks a type for the writer behind it, so that a library knows its own.
const IID IID_QuillTypeWriter = {0x6F1C2A93, 0x4E07, 0x4B8D, {0x9A, 0x35, 0x2C, 0x71, 0xE0, 0x5B, 0xD4, 0x18}};

constexpr size_t kLongestName = 255;     // a name's length is one byte
constexpr size_t kLongestString = 0xFFFF;
constexpr size_t kLargestRecord = 0xFFFF;  // a function's record and FUNCDESC sizes are words
constexpr size_t kLongestRecordHead = 32;  // with a help context and string
constexpr size_t kParameterRecord = 12;
// A function at the limits, a vararg one (whose array's element type is one
// more TYPEDESC) included, fits its record and its FUNCDESC.
static_assert(kLongestRecordHead + kParameterRecord * kMostMemberParameters <= kLargestRecord &&
                  sizeof(FUNCDESC) + kMostMemberParameters * sizeof(ELEMDESC) + sizeof(TYPEDESC) <= kLargestRecord,
              "the limits of type information must fit a type library's records");
// The only LIBFLAG_ bits SetLibFlags takes; a value with any other bit set is refused whole rather
// than masked.
constexpr UINT kLibraryFlags = LIBFLAG_FRESTRICTED | LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN | LIBFLAG_FHASDISKIMAGE;
// The bits SetImplTypeFlags takes for a class's interface; any other bit makes it answer
// E_INVALIDARG.
constexpr INT kImplTypeFlags =
    IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE | IMPLTYPEFLAG_FRESTRICTED | IMPLTYPEFLAG_FDEFAULTVTABLE;
// Member identifiers that AddFuncDesc gives the functions of a dispatch
// interface that come without one, from this one on by position.
constexpr MEMBERID kFirstAssignedId = 0x60000000;

// Text as the file holds it, or false when it does not fit.
bool fileText(const OLECHAR* text, size_t longest, std::string* bytes) {
  *bytes = westernBytes(text);
  // The limit applies to the converted bytes, not to the UTF-16 units given. A surrogate pair
  // becomes a single '?', so a text of 256 units that holds one pair is 255 bytes and still fits a
  // name. On false, *bytes still holds the whole conversion, so callers must test the result
  // before using it.
  return bytes->size() <= longest;
}

// Sets *offset to a string's in the library's table (kNone for an empty
// one, which documents nothing).
HRESULT addString(msft::Library& library, const OLECHAR* text, int32_t* offset) {
  std::string bytes;
  // On failure *offset keeps what it had, so a refused string leaves the earlier one in force. An
  // empty text succeeds and resets the field to kNone, which is how a caller clears a string.
  if (text == nullptr || !fileText(text, kLongestString, &bytes)) return E_INVALIDARG;
  *offset = bytes.empty() ? kNone : library.addString(bytes);
  return S_OK;
}

// The four kinds are separate bits (1, 2, 4 and 8), so a range check would let combinations
// through: 3, a function and a property get at once, must be refused here.
bool isInvokeKind(INVOKEKIND kind) {
  return kind == INVOKE_FUNC || kind == INVOKE_PROPERTYGET || kind == INVOKE_PROPERTYPUT ||
         kind == INVOKE_PROPERTYPUTREF;
}

class TypeLibraryWriter;

// A part of its library, whose count it shares.
class TypeWriter final : public ComPart<ICreateTypeInfo2, TypeInfoStubs> {
 public:
  TypeWriter(TypeLibraryWriter* library, size_t index, const OLECHAR* name);

  // Lets AddRefTypeInfo tell a type of the same library from one of another library that is also
  // being written.
  TypeLibraryWriter* library() const { return library_; }
  // The type's offset in the type table: the third type (index 2) has reference 2 * 0x64 = 200. As
  // the entry size is even, the low bit is always clear, which keeps these references apart from
  // imported ones, where kImportedReference sets it.
  int32_t reference() const { return (int32_t)index_ * msft::kTypeEntrySize; }

  // The writer itself (its first interface is at its start), to the
  // library, which knows its own types by it.
  IUnknown* answerAlso(REFIID riid) override {
    return riid == IID_QuillTypeWriter ? static_cast<ICreateTypeInfo2*>(this) : nullptr;
  }

  // ICreateTypeInfo.
  HRESULT STDMETHODCALLTYPE SetGuid(REFGUID guid) override;
  HRESULT STDMETHODCALLTYPE SetTypeFlags(UINT uTypeFlags) override;
  HRESULT STDMETHODCALLTYPE SetDocString(LPOLESTR pStrDoc) override;
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override;
  HRESULT STDMETHODCALLTYPE SetVersion(WORD wMajorVerNum, WORD wMinorVerNum) override;
  HRESULT STDMETHODCALLTYPE AddRefTypeInfo(ITypeInfo* pTInfo, HREFTYPE* phRefType) override;
  HRESULT STDMETHODCALLTYPE AddFuncDesc(UINT index, FUNCDESC* pFuncDesc) override;
  HRESULT STDMETHODCALLTYPE AddImplType(UINT index, HREFTYPE hRefType) override;
  HRESULT STDMETHODCALLTYPE SetImplTypeFlags(UINT index, INT implTypeFlags) override;
  HRESULT STDMETHODCALLTYPE SetFuncAndParamNames(UINT index, LPOLESTR* rgszNames, UINT cNames) override;
  HRESULT STDMETHODCALLTYPE SetFuncDocString(UINT index, LPOLESTR szDocString) override;
  HRESULT STDMETHODCALLTYPE SetFuncHelpContext(UINT index, DWORD dwHelpContext) override;
  HRESULT STDMETHODCALLTYPE LayOut() override { return S_OK; }  // offsets are laid out as the file is written
  HRESULT STDMETHODCALLTYPE SetAlignment(WORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSchema(LPOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddVarDesc(UINT, VARDESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVarName(UINT, LPOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTypeDescAlias(TYPEDESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DefineFuncAsDllEntry(UINT, LPOLESTR, LPOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVarDocString(UINT, LPOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVarHelpContext(UINT, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMops(UINT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTypeIdldesc(IDLDESC*) override { return E_NOTIMPL; }

  // ICreateTypeInfo2: nothing it adds is written.
  HRESULT STDMETHODCALLTYPE DeleteFuncDesc(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteFuncDescByMemId(MEMBERID, INVOKEKIND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteVarDesc(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteVarDescByMemId(MEMBERID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteImplType(UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCustData(REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFuncCustData(UINT, REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParamCustData(UINT, UINT, REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVarCustData(UINT, REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetImplTypeCustData(UINT, REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHelpStringContext(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetFuncHelpStringContext(UINT, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVarHelpStringContext(UINT, ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invalidate() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetName(LPOLESTR) override { return E_NOTIMPL; }

  // ITypeInfo: the type's attributes and name, as a builder may ask them
  // of what it passes to AddRefTypeInfo.
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  // Pairs with the new in GetTypeAttr; the two must change together.
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;

 private:
  // Not owned: the library deletes its types in its destructor, so this pointer stays valid for
  // the writer's whole life.
  TypeLibraryWriter* library_;
  // The type's position in the library's model.types. Types are only ever appended there, so
  // neither this index nor the reference made from it changes.
  size_t index_;
  // The name as given, in UTF-16. The model holds only code page 1252 bytes, where characters
  // outside that page have already become '?', so GetDocumentation could not recover it from
  // there.
  std::u16string name_;
  std::u16string help_;  // as given, for GetDocumentation

  msft::Library& model();
  // Looked up by index on each call, because the entry lives in a vector that CreateTypeInfo
  // grows. A reference obtained here must not be kept across the creation of another type, which
  // may move the entries.
  msft::Type& type();
};

// Builds a library in memory. The setters and the TypeWriter objects it creates all change one
// shared model, and nothing reaches the disk until SaveAllChanges encodes that model. It owns its
// TypeWriters, while callers holding one keep the whole library alive through the shared count.
class TypeLibraryWriter final : public ComObject<ICreateTypeLib2> {
 public:
  // Public because each TypeWriter edits its own entry, and the shared tables, directly through
  // it.
  msft::Library model;

  TypeLibraryWriter(SYSKIND syskind, const OLECHAR* file) : file_(file) { model.syskind = syskind; }
  ~TypeLibraryWriter() override {
    // Types have no count of their own, so this is the one place they are freed, once neither the
    // library nor any of its types is held.
    for (TypeWriter* type : types_) delete type;
  }

  HRESULT STDMETHODCALLTYPE CreateTypeInfo(LPOLESTR szName, TYPEKIND tkind, ICreateTypeInfo** ppCTInfo) override {
    if (szName == nullptr || ppCTInfo == nullptr) return E_INVALIDARG;
    *ppCTInfo = nullptr;
    // Refused before the name is looked at or added, so an unsupported kind leaves the model as it
    // was.
    if (tkind != TKIND_DISPATCH && tkind != TKIND_COCLASS) return E_NOTIMPL;
    std::string name;
    if (!fileText(szName, kLongestName, &name) || name.empty()) return E_INVALIDARG;
    // Equal names share one entry, so comparing offsets compares names. Finding the name is not
    // yet a conflict: it may belong to a function, a parameter or the library itself. Only a type
    // that already has it makes the call fail, and a name not found at all skips the comparison.
    int32_t known = model.findName(name);
    for (const msft::Type& type : model.types)
      if (known != kNone && type.name == known) return TYPE_E_NAMECONFLICT;
    msft::Type type;
    type.kind = tkind;
    type.name = model.addName(name);
    model.types.push_back(type);
    // types_ and model.types must grow together. The size is read before the push, so the new
    // writer's index is that of the entry just added to model.types: with two types present, both
    // new entries land at index 2.
    types_.push_back(new TypeWriter(this, types_.size(), szName));
    model.nameType(type.name, types_.back()->reference());
    *ppCTInfo = types_.back();
    // The pointer handed out counts as a reference to the library, since the type shares its
    // count. Without this, the caller's Release of the type would take away a reference someone
    // else holds.
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetName(LPOLESTR szName) override {
    std::string name;
    if (szName == nullptr || !fileText(szName, kLongestName, &name) || name.empty()) return E_INVALIDARG;
    // Only the offset is replaced when the library is renamed; entries of the name table are
    // shared, so another holder of the old name is unaffected.
    model.name = model.addName(name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVersion(WORD wMajorVerNum, WORD wMinorVerNum) override {
    model.major = wMajorVerNum;
    model.minor = wMinorVerNum;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGuid(REFGUID guid) override {
    // The first call makes the table entry and later ones overwrite its GUID in place, so the
    // library keeps one entry and its offset stays the same.
    if (model.guid == kNone)
      model.guid = model.addGuid(guid, msft::kLibraryReference);
    else
      model.setGuid(model.guid, guid);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDocString(LPOLESTR szDoc) override { return addString(model, szDoc, &model.help); }
  HRESULT STDMETHODCALLTYPE SetHelpFileName(LPOLESTR szHelpFileName) override {
    return addString(model, szHelpFileName, &model.helpFile);
  }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
    model.helpContext = dwHelpContext;
    return S_OK;
  }
  // Names hash by the Western table, which is right for these locales.
  HRESULT STDMETHODCALLTYPE SetLcid(LCID lcid) override {
    // Accepts 0 and 0x0409 (English, United States) only. This is narrower than hashesAsWestern,
    // which takes every English sublanguage and the default locales too.
    if (lcid != LOCALE_NEUTRAL && lcid != MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), 0)) return E_NOTIMPL;
    model.lcid = lcid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLibFlags(UINT uLibFlags) override {
    if ((uLibFlags & ~kLibraryFlags) != 0) return E_INVALIDARG;
    model.flags = uLibFlags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveAllChanges() override;

  HRESULT STDMETHODCALLTYPE DeleteTypeInfo(LPOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCustData(REFGUID, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHelpStringContext(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHelpStringDll(LPOLESTR) override { return E_NOTIMPL; }

  // The reference of a type of another library: only the standard OLE
  // library's, whose file the layer knows.
  HRESULT importType(ITypeInfo* info, HREFTYPE* reference);

 private:
  // The path as given, in UTF-16; it is converted and opened only in SaveAllChanges, so a bad path
  // shows up there and not at creation.
  std::u16string file_;
  // Owned, and parallel to model.types: the writer at position i edits the entry at position i.
  std::vector<TypeWriter*> types_;
};

TypeWriter::TypeWriter(TypeLibraryWriter* library, size_t index, const OLECHAR* name)
    : ComPart(library, PartIdentity::own), library_(library), index_(index), name_(name) {}

// Releases a TYPEATTR or TLIBATTR with its owner when it goes.
struct TypeAttributes {
  // Borrowed: only the attributes are given back, never the ITypeInfo itself, which must outlive
  // this guard.
  ITypeInfo* info;
  TYPEATTR* attr = nullptr;
  ~TypeAttributes() {
    if (attr != nullptr) info->ReleaseTypeAttr(attr);
  }
};
struct LibraryAttributes {
  ITypeLib* library = nullptr;
  TLIBATTR* attr = nullptr;
  ~LibraryAttributes() {
    // The attributes go back to the library that lent them, so this must come before the library's
    // own Release, which may destroy it.
    if (attr != nullptr) library->ReleaseTLibAttr(attr);
    if (library != nullptr) library->Release();
  }
};

// Records a type of the standard OLE library in the model and gives its reference. The guards hand
// back the borrowed attributes and the library on every return, the early failures included;
// *reference is written only on success.
HRESULT TypeLibraryWriter::importType(ITypeInfo* info, HREFTYPE* reference) {
  LibraryAttributes library;
  UINT index = 0;
  HRESULT hr = info->GetContainingTypeLib(&library.library, &index);
  if (SUCCEEDED(hr)) hr = library.library->GetLibAttr(&library.attr);
  if (FAILED(hr)) return hr;
  // The import is recorded under the fixed file name kStandardLibraryFile, which is right for this
  // one library, so its identity has to be settled before anything is added to the model.
  if (library.attr->guid != kStandardLibraryId) return E_NOTIMPL;
  TypeAttributes type{info};
  // The attributes supply the GUID, the kind and the table size in bytes, which is turned into a
  // slot count by dividing by the size of a pointer: 56 bytes with 8-byte pointers make 7 slots.
  hr = info->GetTypeAttr(&type.attr);
  if (FAILED(hr)) return hr;
  *reference = (HREFTYPE)model.importType(library.attr->guid, library.attr->lcid, library.attr->wMajorVerNum,
                                          library.attr->wMinorVerNum, kStandardLibraryFile, type.attr->guid,
                                          type.attr->typekind, (WORD)(type.attr->cbSizeVft / sizeof(void*)));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeLibraryWriter::SaveAllChanges() {
  // The model is encoded fully in memory before the file is opened. It is not changed by this, so
  // a caller may go on editing and save again; each save replaces the file's whole content.
  std::string bytes = model.encode();
  // The first call only measures. With -1 as the source length the terminator is counted too, so
  // "a.tlb" gives 6, and a result of 0 means the conversion failed.
  int length = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWCH>(file_.c_str()), -1, nullptr, 0, nullptr, nullptr);
  std::string path((size_t)(length > 0 ? length : 1), '\0');
  if (length <= 0 || WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWCH>(file_.c_str()), -1, &path[0], length,
                                         nullptr, nullptr) != length)
    return TYPE_E_IOERROR;
  // Drops the terminator that the conversion wrote as part of the string: 6 bytes become the 5 of
  // "a.tlb".
  path.resize((size_t)length - 1);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return TYPE_E_IOERROR;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first so that it runs even after a short write. Its result matters as well,
  // since buffered bytes may only reach the disk, and fail to, at this point.
  written = std::fclose(out) == 0 && written;
  if (!written) {
    std::remove(path.c_str());  // no half-written library stays
    return TYPE_E_IOERROR;
  }
  return S_OK;
}

msft::Library& TypeWriter::model() { return library_->model; }
msft::Type& TypeWriter::type() { return library_->model.types[index_]; }

HRESULT STDMETHODCALLTYPE TypeWriter::SetGuid(REFGUID guid) {
  // As for the library's GUID, a second call overwrites the entry in place; the entry is tied to
  // this type by its reference.
  if (type().guid == kNone)
    type().guid = model().addGuid(guid, reference());
  else
    model().setGuid(type().guid, guid);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetTypeFlags(UINT uTypeFlags) {
  // The model keeps the flags in a WORD, so a larger value is refused instead of losing its high
  // bits. Which bits are set is not examined.
  if (uTypeFlags > 0xFFFF) return E_INVALIDARG;
  type().flags = (WORD)uTypeFlags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetDocString(LPOLESTR pStrDoc) {
  HRESULT hr = addString(model(), pStrDoc, &type().help);
  // Kept in step with the model: it changes only when the string was accepted. The null case has
  // already failed in addString, so the assignment never sees a null pointer.
  if (SUCCEEDED(hr)) help_ = pStrDoc;
  return hr;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetHelpContext(DWORD dwHelpContext) {
  type().helpContext = dwHelpContext;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetVersion(WORD wMajorVerNum, WORD wMinorVerNum) {
  type().major = wMajorVerNum;
  type().minor = wMinorVerNum;
  return S_OK;
}

// Gives a reference that AddImplType or a TYPEDESC can use. A type made by this writer is
// recognized through the private interface identifier and referred to by its offset; any other
// ITypeInfo goes through the library's importType.
HRESULT STDMETHODCALLTYPE TypeWriter::AddRefTypeInfo(ITypeInfo* pTInfo, HREFTYPE* phRefType) {
  if (pTInfo == nullptr || phRefType == nullptr) return E_INVALIDARG;
  TypeWriter* own = nullptr;
  // The answer to this identifier is the writer's first interface, at the start of the object,
  // which is what makes reading the pointer as a TypeWriter valid. answerAlso must go on returning
  // exactly that pointer.
  if (SUCCEEDED(pTInfo->QueryInterface(IID_QuillTypeWriter, reinterpret_cast<void**>(&own)))) {
    bool ours = own->library() == library_;
    // The reference is read before Release, while the count taken by QueryInterface still holds
    // the object.
    if (ours) *phRefType = (HREFTYPE)own->reference();
    own->Release();
    return ours ? S_OK : E_NOTIMPL;  // a type of another library being written
  }
  return library_->importType(pTInfo, phRefType);
}

// Validates the whole description first, then builds a msft::Function, encoding its types into the
// library's tables, and inserts it last. A call that fails therefore never leaves a partial
// function in the type. The function has no name until SetFuncAndParamNames gives it one.
HRESULT STDMETHODCALLTYPE TypeWriter::AddFuncDesc(UINT index, FUNCDESC* pFuncDesc) {
  msft::Type& t = type();
  if (t.kind != TKIND_DISPATCH) return TYPE_E_BADMODULEKIND;
  if (pFuncDesc == nullptr) return E_INVALIDARG;
  const FUNCDESC& d = *pFuncDesc;
  // An index equal to the count appends; a lower one inserts before the function there, and that
  // function and those after it move up by one.
  if (index > t.functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  if (d.funckind != FUNC_DISPATCH) return E_NOTIMPL;  // functions of dispatch interfaces only
  // A cParamsOpt of -1 marks a vararg function, hence the lower bound. The parameter array may be
  // null only when there are no parameters, as the loops below read it without a further test.
  if (!isInvokeKind(d.invkind) || (int)d.callconv < 0 || d.callconv >= CC_MAX || d.cParams < 0 ||
      (d.cParams > 0 && d.lprgelemdescParam == nullptr) || d.cParamsOpt < -1 || d.cParamsOpt > d.cParams)
    return E_INVALIDARG;
  // Every TYPEDESC is checked before the first is encoded, because encodeType may only be given
  // what checkType takes. The loop stops at the first failure, and that failure is what the caller
  // gets.
  HRESULT hr = msft::Library::checkType(d.elemdescFunc.tdesc);
  for (SHORT i = 0; SUCCEEDED(hr) && i < d.cParams; ++i) {
    hr = msft::Library::checkType(d.lprgelemdescParam[i].tdesc);
    // Default values would need custom data, which is not written.
    if (SUCCEEDED(hr) && (d.lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FHASDEFAULT) != 0) hr = E_NOTIMPL;
  }
  if (FAILED(hr)) return hr;
  if ((size_t)d.cParams > kMostMemberParameters || t.functions.size() >= kMostTypeMembers) return TYPE_E_SIZETOOBIG;

  msft::Function f;
  // An identifier the caller supplies is kept; otherwise it comes from the index passed in, so
  // index 2 gives 0x60000002. It is fixed here and is not renumbered when later insertions move
  // the function.
  f.id = d.memid != MEMBERID_NIL ? d.memid : kFirstAssignedId + (MEMBERID)index;
  f.invoke = d.invkind;
  f.kind = d.funckind;
  f.callconv = d.callconv;
  f.optional = d.cParamsOpt;
  f.flags = d.wFuncFlags;
  // The result and all parameters are encoded with the same counter, so nestedTypes ends up
  // covering the whole function.
  f.result = model().encodeType(d.elemdescFunc.tdesc, &f.nestedTypes);
  for (SHORT i = 0; i < d.cParams; ++i) {
    msft::Parameter p;
    p.type = model().encodeType(d.lprgelemdescParam[i].tdesc, &f.nestedTypes);
    p.flags = d.lprgelemdescParam[i].paramdesc.wParamFlags;
    f.parameters.push_back(p);
  }
  // The size of the FUNCDESC a reader would build for this function, including the TYPEDESCs its
  // pointers and arrays lead to, whose number is known only after encoding. Where a FUNCDESC is 88
  // bytes, an ELEMDESC 32 and a TYPEDESC 16, two parameters with one pointer between them come to
  // 88 + 64 + 16 = 168.
  if (sizeof(FUNCDESC) + f.parameters.size() * sizeof(ELEMDESC) + f.nestedTypes * sizeof(TYPEDESC) > kLargestRecord)
    return TYPE_E_SIZETOOBIG;
  t.functions.insert(t.functions.begin() + index, f);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::AddImplType(UINT index, HREFTYPE hRefType) {
  msft::Type& t = type();
  int32_t reference = (int32_t)hRefType;
  // Interfaces can only be appended, so index must equal the present count, and the reference must
  // already be known to the library, usually from AddRefTypeInfo.
  if (index != t.implemented.size() || !model().isReference(reference)) return TYPE_E_ELEMENTNOTFOUND;
  if (t.kind == TKIND_DISPATCH) {
    // A dispatch interface derives from one interface of another library.
    if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
    // A clear low bit means a type of this same library, which is not supported as a base.
    if ((reference & msft::kImportedReference) == 0) return E_NOTIMPL;
    t.implemented.push_back(reference);
    return S_OK;
  }
  // One table serves all classes of the library, so the entries of two classes filled in turn may
  // interleave. The class therefore stores each entry's offset: the third entry in the table
  // (index 2) is stored as 2 * 16 = 32.
  model().classInterfaces.push_back({reference, 0});
  t.implemented.push_back((int32_t)(model().classInterfaces.size() - 1) * msft::kClassInterfaceEntrySize);
  return S_OK;
}

// For classes only: a dispatch interface's implemented list holds a reference rather than a table
// offset, so the division below would make no sense for it.
HRESULT STDMETHODCALLTYPE TypeWriter::SetImplTypeFlags(UINT index, INT implTypeFlags) {
  msft::Type& t = type();
  if (t.kind != TKIND_COCLASS) return TYPE_E_BADMODULEKIND;
  if (index >= t.implemented.size()) return TYPE_E_ELEMENTNOTFOUND;
  if ((implTypeFlags & ~kImplTypeFlags) != 0) return E_INVALIDARG;
  // Turns the stored offset back into an index, undoing AddImplType: 32 / 16 = 2.
  model().classInterfaces[(size_t)(t.implemented[index] / msft::kClassInterfaceEntrySize)].flags = implTypeFlags;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetFuncAndParamNames(UINT index, LPOLESTR* rgszNames, UINT cNames) {
  if (rgszNames == nullptr) return E_INVALIDARG;
  // All pointers are checked up front, since fileText reads its text without testing for null.
  for (UINT i = 0; i < cNames; ++i)
    if (rgszNames[i] == nullptr) return E_INVALIDARG;
  msft::Type& t = type();
  if (index >= t.functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  msft::Function& f = t.functions[index];
  // The first name is the function's and the rest are its parameters', so a function with two
  // parameters takes one to three names. Parameters beyond those given keep the name they had, or
  // none.
  if (cNames == 0 || cNames > f.parameters.size() + 1) return TYPE_E_ELEMENTNOTFOUND;
  // All names are converted and checked before any is added, so one bad name leaves both the
  // function and the name table untouched.
  std::vector<std::string> names(cNames);
  for (UINT i = 0; i < cNames; ++i)
    if (!fileText(rgszNames[i], kLongestName, &names[i]) || names[i].empty()) return E_INVALIDARG;
  // Two functions of one kind may not share a name (a property's get and put do).
  int32_t known = model().findName(names[0]);
  // Names are compared by offset, as equal ones share an entry. The test for kNone matters:
  // functions not yet named hold kNone too and would otherwise match a name that is new to the
  // library. Skipping the function itself lets it be given its own name again.
  for (size_t i = 0; known != kNone && i < t.functions.size(); ++i)
    if (i != index && t.functions[i].name == known && t.functions[i].invoke == f.invoke) return TYPE_E_AMBIGUOUSNAME;
  f.name = model().addName(names[0]);
  // Shifted by one because names[0] is the function's: names[1] goes to parameter 0. Parameter
  // names are not checked for duplicates.
  for (UINT i = 1; i < cNames; ++i) f.parameters[i - 1].name = model().addName(names[i]);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetFuncDocString(UINT index, LPOLESTR szDocString) {
  // Tested before the index, so a null string answers E_INVALIDARG even when the index is out of
  // range too.
  if (szDocString == nullptr) return E_INVALIDARG;
  if (index >= type().functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  return addString(model(), szDocString, &type().functions[index].help);
}

HRESULT STDMETHODCALLTYPE TypeWriter::SetFuncHelpContext(UINT index, DWORD dwHelpContext) {
  if (index >= type().functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  type().functions[index].helpContext = dwHelpContext;
  return S_OK;
}

// Builds a fresh snapshot of the model on each call; later changes to the type do not show in it.
// The caller must return it through ReleaseTypeAttr.
HRESULT STDMETHODCALLTYPE TypeWriter::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  const msft::Type& t = type();
  // The parentheses zero the structure, so fields not set below, such as cVars, read as 0.
  TYPEATTR* attr = new TYPEATTR();
  // A type without a GUID reports GUID_NULL, as kNone is no offset that guidAt could be given.
  attr->guid = t.guid != kNone ? model().guidAt(t.guid) : GUID_NULL;
  attr->lcid = model().lcid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  // Follows the pointer size of the system the library is written for, not that of the running
  // process.
  attr->cbSizeInstance = model().syskind == SYS_WIN64 ? 8 : 4;
  attr->typekind = t.kind;
  attr->cFuncs = (WORD)t.functions.size();
  attr->cImplTypes = (WORD)t.implemented.size();
  attr->cbAlignment = 4;
  attr->wTypeFlags = t.flags;
  attr->wMajorVerNum = t.major;
  attr->wMinorVerNum = t.minor;
  *ppTypeAttr = attr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TypeWriter::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                                       DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  // MEMBERID_NIL asks about the type itself, the one case answered here.
  if (memid != MEMBERID_NIL) return E_NOTIMPL;  // members are not read back
  // Each output is optional, and a null pointer skips it. The strings are new BSTRs that the
  // caller has to free.
  if (pBstrName != nullptr) *pBstrName = SysAllocString(name_.c_str());
  // An empty help text is reported as a null BSTR, matching the model, where it is kNone.
  if (pBstrDocString != nullptr) *pBstrDocString = help_.empty() ? nullptr : SysAllocString(help_.c_str());
  if (pdwHelpContext != nullptr) *pdwHelpContext = type().helpContext;
  if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
  return S_OK;
}

}  // namespace

}  // namespace quill_platform

// Makes an empty library in memory and only remembers the file name; the file is neither created
// nor checked until SaveAllChanges.
HRESULT WINAPI CreateTypeLib2(SYSKIND syskind, LPCOLESTR szFile, ICreateTypeLib2** ppctlib) {
  using namespace quill_platform;
  if (szFile == nullptr || ppctlib == nullptr) return E_INVALIDARG;
  *ppctlib = nullptr;
  // By this point *ppctlib has been cleared, so a caller that ignores the failure finds null and
  // not a stale pointer.
  if (syskind != SYS_WIN32 && syskind != SYS_WIN64) return E_NOTIMPL;
  *ppctlib = new TypeLibraryWriter(syskind, szFile);
  return S_OK;
}
