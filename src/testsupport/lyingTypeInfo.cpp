// A foreign object whose type information lies as a test or the fuzzer
// chooses. Told nothing, it is honest: its dispatch interface "Liar" has a
// method with one parameter and a variable; its class (through
// IProvideClassInfo2) implements that interface and names "LiarEvents",
// alike, its default source. Each answer can instead be success with
// nothing, or a failure; counts can disagree with arrays or pass the
// limits of type information, names run past the caller's array, and the
// class can name itself among the interfaces it implements. It is handed
// to R through the C interface, as another package would.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/strings.h"  // for narrowToBstr
#include "platform/com_object.h"
#include "platform/typeinfo_limits.h"
#include "registration.h"

// After the platform's headers, whose TRUE and FALSE R's would redefine.
#include <QuillServer.h>

namespace {

// How one call answers.
enum class Answer : uint8_t { honest, nothing, failure };

struct TypeAnswers {
  Answer typeAttr = Answer::honest;
  Answer funcDesc = Answer::honest;
  Answer varDesc = Answer::honest;
  Answer refTypeInfo = Answer::honest;
  Answer classInfo = Answer::honest;
  // Honestly E_NOTIMPL: the types are in no library.
  Answer containingLibrary = Answer::failure;
  WORD functions = 1, variables = 1;
  SHORT parameters = 1;
  bool parameterArray = true;
  UINT extraNames = 0;  // how many names GetNames claims past those it wrote
  bool classForInterface = false;
};

enum class Kind { dispatch, events, coclass };

const GUID kLiarInterface = {0x1a2b3c4d, 0x0001, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const GUID kLiarEvents = {0x1a2b3c4d, 0x0002, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const GUID kLiarClass = {0x1a2b3c4d, 0x0003, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

// The status of a call that does not answer honestly; the caller fills
// its out-parameter only for S_OK.
HRESULT statusOf(Answer answer) { return answer == Answer::failure ? E_FAIL : S_OK; }

class LyingType final : public ComObject<ITypeInfo> {
 public:
  LyingType(std::shared_ptr<const TypeAnswers> answers, Kind kind) : m_answers(std::move(answers)), m_kind(kind) {}

  STDMETHODIMP GetTypeAttr(TYPEATTR** out) {
    *out = nullptr;
    if (m_answers->typeAttr != Answer::honest) return statusOf(m_answers->typeAttr);
    auto* attr = new TYPEATTR();
    attr->lcid = LOCALE_NEUTRAL;
    attr->memidConstructor = attr->memidDestructor = MEMBERID_NIL;
    if (m_kind == Kind::coclass) {
      attr->guid = kLiarClass;
      attr->typekind = TKIND_COCLASS;
      attr->cImplTypes = 2;
    } else {
      attr->guid = m_kind == Kind::events ? kLiarEvents : kLiarInterface;
      attr->typekind = TKIND_DISPATCH;
      attr->cFuncs = m_answers->functions;
      attr->cVars = m_answers->variables;
      attr->wTypeFlags = TYPEFLAG_FDISPATCHABLE;
    }
    *out = attr;
    return S_OK;
  }
  STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) { delete attr; }

  STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** out) {
    *out = nullptr;
    if (m_kind == Kind::coclass || index >= m_answers->functions) return TYPE_E_ELEMENTNOTFOUND;
    if (m_answers->funcDesc != Answer::honest) return statusOf(m_answers->funcDesc);
    auto* desc = new FUNCDESC();
    desc->memid = (MEMBERID)(100 + index);
    desc->funckind = FUNC_DISPATCH;
    desc->invkind = INVOKE_FUNC;
    desc->callconv = CC_STDCALL;
    desc->cParams = m_answers->parameters;
    desc->elemdescFunc.tdesc.vt = VT_VARIANT;
    if (m_answers->parameterArray && desc->cParams > 0) {
      desc->lprgelemdescParam = new ELEMDESC[(size_t)desc->cParams]();
      for (SHORT i = 0; i < desc->cParams; ++i) desc->lprgelemdescParam[i].tdesc.vt = VT_VARIANT;
    }
    *out = desc;
    return S_OK;
  }
  STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) {
    if (desc == nullptr) return;
    delete[] desc->lprgelemdescParam;
    delete desc;
  }

  STDMETHODIMP GetVarDesc(UINT index, VARDESC** out) {
    *out = nullptr;
    if (m_kind == Kind::coclass || index >= m_answers->variables) return TYPE_E_ELEMENTNOTFOUND;
    if (m_answers->varDesc != Answer::honest) return statusOf(m_answers->varDesc);
    auto* desc = new VARDESC();
    desc->memid = (MEMBERID)(200 + index);
    desc->varkind = VAR_DISPATCH;
    desc->elemdescVar.tdesc.vt = VT_BSTR;
    *out = desc;
    return S_OK;
  }
  STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) { delete desc; }

  // The member "Member", its parameters "p1", "p2", ...
  STDMETHODIMP GetNames(MEMBERID, BSTR* names, UINT most, UINT* got) {
    UINT given = 0;
    UINT wanted = 1 + (m_answers->parameters > 0 ? (UINT)m_answers->parameters : 0);
    for (; given < most && given < wanted; ++given)
      names[given] = narrowToBstr(given == 0 ? "Member" : ("p" + std::to_string(given)).c_str());
    *got = given + m_answers->extraNames;
    return S_OK;
  }

  STDMETHODIMP GetDocumentation(MEMBERID memid, BSTR* name, BSTR* help, DWORD* context, BSTR* file) {
    const char* text = memid != MEMBERID_NIL         ? "Member"
                       : m_kind == Kind::coclass     ? "LiarClass"
                       : m_kind == Kind::events      ? "LiarEvents"
                                                     : "Liar";
    if (name != nullptr) *name = narrowToBstr(text);
    if (help != nullptr) *help = nullptr;
    if (context != nullptr) *context = 0;
    if (file != nullptr) *file = nullptr;
    return S_OK;
  }

  // The class implements the interface (0, its default) and the events
  // (1, its default source).
  STDMETHODIMP GetImplTypeFlags(UINT index, INT* flags) {
    if (m_kind != Kind::coclass || index > 1) return TYPE_E_ELEMENTNOTFOUND;
    *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
    return S_OK;
  }
  STDMETHODIMP GetRefTypeOfImplType(UINT index, HREFTYPE* reference) {
    if (m_kind != Kind::coclass || index > 1) return TYPE_E_ELEMENTNOTFOUND;
    *reference = (HREFTYPE)index;
    return S_OK;
  }
  STDMETHODIMP GetRefTypeInfo(HREFTYPE reference, ITypeInfo** out) {
    *out = nullptr;
    if (m_kind != Kind::coclass || reference > 1) return TYPE_E_ELEMENTNOTFOUND;
    if (m_answers->refTypeInfo != Answer::honest) return statusOf(m_answers->refTypeInfo);
    if (m_answers->classForInterface) {
      AddRef();
      *out = this;
    } else {
      *out = new LyingType(m_answers, reference == 0 ? Kind::dispatch : Kind::events);
    }
    return S_OK;
  }
  STDMETHODIMP GetContainingTypeLib(ITypeLib** library, UINT* index) {
    *library = nullptr;
    if (index != nullptr) *index = 0;
    return m_answers->containingLibrary == Answer::nothing ? S_OK : E_NOTIMPL;
  }

  STDMETHODIMP GetTypeComp(ITypeComp** comp) {
    *comp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) { return E_NOTIMPL; }
  STDMETHODIMP Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
  STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }
  STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) { return E_NOTIMPL; }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID*) { return E_NOTIMPL; }
  STDMETHODIMP GetMops(MEMBERID, BSTR*) { return E_NOTIMPL; }

 private:
  ~LyingType() override = default;
  std::shared_ptr<const TypeAnswers> m_answers;
  Kind m_kind;
};

class LyingTypeObject final : public ComObject<IDispatch, IProvideClassInfo2> {
 public:
  explicit LyingTypeObject(std::shared_ptr<const TypeAnswers> answers) : m_answers(std::move(answers)) {}

  STDMETHODIMP GetTypeInfoCount(UINT* n) {
    *n = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    *info = new LyingType(m_answers, Kind::dispatch);
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) {
    for (UINT i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
  }

  STDMETHODIMP GetClassInfo(ITypeInfo** info) {
    *info = nullptr;
    if (m_answers->classInfo != Answer::honest) return statusOf(m_answers->classInfo);
    *info = new LyingType(m_answers, Kind::coclass);
    return S_OK;
  }
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = kLiarEvents;
    return S_OK;
  }

 private:
  ~LyingTypeObject() override = default;
  std::shared_ptr<const TypeAnswers> m_answers;
};

// The answers of a lie a test names; false for a name no lie has.
bool answersFromName(const char* name, TypeAnswers* a) {
  static const struct {
    const char* name;
    void (*tell)(TypeAnswers*);
  } lies[] = {
      {"honest", [](TypeAnswers*) {}},
      {"nullTypeAttr", [](TypeAnswers* a) { a->typeAttr = Answer::nothing; }},
      {"nullFuncDesc", [](TypeAnswers* a) { a->funcDesc = Answer::nothing; }},
      {"nullVarDesc", [](TypeAnswers* a) { a->varDesc = Answer::nothing; }},
      {"nullParameterArray",
       [](TypeAnswers* a) {
         a->parameters = 3;
         a->parameterArray = false;
       }},
      {"negativeParameters", [](TypeAnswers* a) { a->parameters = -2; }},
      {"tooManyParameters", [](TypeAnswers* a) { a->parameters = (SHORT)(kMostMemberParameters + 1); }},
      {"tooManyFunctions", [](TypeAnswers* a) { a->functions = (WORD)(kMostTypeMembers + 1); }},
      {"namesPastArray", [](TypeAnswers* a) { a->extraNames = 5; }},
      {"nullRefTypeInfo", [](TypeAnswers* a) { a->refTypeInfo = Answer::nothing; }},
      {"classForInterface", [](TypeAnswers* a) { a->classForInterface = true; }},
      {"nullClassInfo", [](TypeAnswers* a) { a->classInfo = Answer::nothing; }},
      {"nullContainingLibrary", [](TypeAnswers* a) { a->containingLibrary = Answer::nothing; }},
  };
  for (const auto& row : lies)
    if (std::strcmp(row.name, name) == 0) {
      row.tell(a);
      return true;
    }
  return false;
}

// Answers drawn from bytes, for the fuzzer: each byte one choice, and
// zeros (past the end too) honest ones. Counts are small or at the limits' edges, and large counts
// of functions come with few parameters, so that an input stays cheap.
TypeAnswers answersFromBytes(const uint8_t* bytes, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? bytes[at++] : 0; };
  auto answer = [&]() { return (Answer)(next() % 3); };
  static const WORD functionCounts[] = {1, 0, 2, 3, (WORD)kMostTypeMembers, (WORD)(kMostTypeMembers + 1), 0xFFFF};
  static const SHORT parameterCounts[] = {1, 0, 2, 3, -1, -32768, (SHORT)kMostMemberParameters,
                                          (SHORT)(kMostMemberParameters + 1), 32767};
  TypeAnswers a;
  a.typeAttr = answer();
  a.funcDesc = answer();
  a.varDesc = answer();
  a.refTypeInfo = answer();
  a.classInfo = answer();
  a.containingLibrary = next() % 2 ? Answer::nothing : Answer::failure;
  a.functions = functionCounts[next() % (sizeof functionCounts / sizeof functionCounts[0])];
  a.variables = functionCounts[next() % (sizeof functionCounts / sizeof functionCounts[0])];
  a.parameters = parameterCounts[next() % (sizeof parameterCounts / sizeof parameterCounts[0])];
  if (a.functions > 3 && a.parameters > 3) a.parameters = 3;
  a.parameterArray = next() % 4 != 3;
  a.extraNames = next() % 8 == 7 ? 3 : 0;
  a.classForInterface = next() % 8 == 7;
  return a;
}

}  // namespace

// A "COMIDispatch" reference, made through the C interface, to a new object
// whose type information tells the lie named (see answersFromName), or, for
// a raw vector, the answers its bytes choose.
extern "C" SEXP R_testLyingTypeInfo(SEXP lie) {
  TypeAnswers told;
  if (TYPEOF(lie) == RAWSXP)
    told = answersFromBytes(RAW(lie), (size_t)XLENGTH(lie));
  else if (TYPEOF(lie) != STRSXP || XLENGTH(lie) != 1 || !answersFromName(CHAR(STRING_ELT(lie, 0)), &told))
    Rf_error("Not a lie a test object's type information tells");
  // The answers go with the last type or object that holds them.
  LyingTypeObject* object = new LyingTypeObject(std::make_shared<const TypeAnswers>(told));
  return QuillServer_wrapInterface(static_cast<IDispatch*>(object), 1);
}

extern const R_CallMethodDef lyingTypeInfoCallMethods[] = {
    QUILL_CALL(R_testLyingTypeInfo, 1),
    {nullptr, nullptr, 0},
};
