// A foreign IDispatch for the client's tests, strict as objects of other
// makers are: its method Exists answers only a call that includes
// DISPATCH_METHOD, its property Item only one that includes
// DISPATCH_PROPERTYGET, and its method Add fails as the test asks, with a
// status, an EXCEPINFO or published error information. With a class object
// of its own, it is also what another package hands the package through
// the C interface of inst/include/QuillServer.h, called through that
// header as such a package calls it.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings.h"
#include "base/trap.h"  // for guardUnwind
#include "platform/typeinfo_stubs.h"
#include "registration.h"
#include "server/comBoundary.h"  // for publishErrorInfo

// After the platform's headers, whose TRUE and FALSE R's would redefine.
#include <QuillServer.h>

namespace {

enum Member : DISPID { existsMember = 1, itemMember = 2, addMember = 3 };

// Strict objects allocated now, so that tests see each one freed.
LONG liveObjects = 0;

// Type information that tells only its type's name, as GetDocumentation of
// MEMBERID_NIL; every other question is answered E_NOTIMPL.
class NamedTypeInfo final : public ComObject<TypeInfoStubs> {
 public:
  explicit NamedTypeInfo(const std::string& name) : name(name) {}

  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override {
    if (memid != MEMBERID_NIL) return E_INVALIDARG;
    if (pBstrName != nullptr) *pBstrName = narrowToBstr(name.c_str());
    if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
    if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
    if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
    return S_OK;
  }

 private:
  ~NamedTypeInfo() override = default;
  std::string name;
};

class StrictObject final : public ComObject<IDispatch, ISupportErrorInfo> {
 public:
  // How Add fails: the status Invoke returns; with DISP_E_EXCEPTION the
  // EXCEPINFO's scode, description and source (empty: none); published:
  // the texts go to the thread's error object instead.
  StrictObject() { ++liveObjects; }

  HRESULT addStatus = DISP_E_EXCEPTION;
  SCODE addScode = 0;
  std::string description, source;
  bool hasDescription = false, hasSource = false, published = false;
  // The type's name its type information tells; none when empty.
  std::string typeName;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = typeName.empty() ? 0 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (typeName.empty() || index != 0) return DISP_E_BADINDEX;
    *info = new NamedTypeInfo(typeName);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT cNames, LCID, DISPID* ids) override {
    static const struct {
      const char* name;
      DISPID id;
    } members[] = {{"exists", existsMember}, {"item", itemMember}, {"add", addMember}};
    for (UINT i = 0; i < cNames; ++i) ids[i] = DISPID_UNKNOWN;
    for (const auto& member : members)
      if (sameName(names[0], member.name)) ids[0] = member.id;
    return ids[0] == DISPID_UNKNOWN || cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parms, VARIANT* result,
                                   EXCEPINFO* excep, UINT*) override {
    switch (id) {
      case existsMember:
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        return answerBool(result, true);
      case itemMember:
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (parms->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        return result == nullptr ? S_OK : VariantCopy(result, &parms->rgvarg[0]);
      case addMember:
        return failAdd(excep);
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, IID_IDispatch) ? S_OK : S_FALSE;
  }

 private:
  ~StrictObject() override { --liveObjects; }

  static bool sameName(const OLECHAR* wide, const char* lower) {
    size_t i = 0;
    for (; lower[i] != '\0'; ++i) {
      OLECHAR c = wide[i];
      if (c >= 'A' && c <= 'Z') c = (OLECHAR)(c - 'A' + 'a');
      if (c != (OLECHAR)lower[i]) return false;
    }
    return wide[i] == 0;
  }

  static HRESULT answerBool(VARIANT* result, bool value) {
    if (result == nullptr) return S_OK;
    VariantInit(result);
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT failAdd(EXCEPINFO* excep) {
    const char* text = hasDescription ? description.c_str() : nullptr;
    const char* from = hasSource ? source.c_str() : nullptr;
    if (published) {
      publishErrorInfo(from, text);
      text = from = nullptr;
    }
    if (addStatus == DISP_E_EXCEPTION && excep != nullptr) {
      memset(excep, 0, sizeof *excep);
      excep->scode = addScode;
      excep->bstrDescription = text == nullptr ? nullptr : narrowToBstr(text);
      excep->bstrSource = from == nullptr ? nullptr : narrowToBstr(from);
    }
    return addStatus;
  }
};

HRESULT statusFromR(SEXP value) { return (HRESULT)(unsigned int)(long long)Rf_asReal(value); }

// The class object of strict objects, counting its creations.
class StrictClassObject final : public ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    StrictObject* object = new StrictObject;
    HRESULT status = object->QueryInterface(iid, ppv);
    object->Release();
    return status;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~StrictClassObject() override = default;
};

}  // namespace

// A "COMIDispatch" reference to a new strict object (see above), owning its
// one count. Add returns `status`; with DISP_E_EXCEPTION it fills the
// EXCEPINFO with `scode` and the texts (NULL for none), or, with `publish`,
// publishes the texts as error information. Its type information tells the
// name `typeName`, or nothing for NULL.
extern "C" SEXP R_testStrictObject(SEXP status, SEXP scode, SEXP description, SEXP source,
                                   SEXP publish, SEXP typeName) {
  // Read before the object exists: a coercion may raise an R error.
  HRESULT addStatus = statusFromR(status);
  SCODE addScode = statusFromR(scode);
  const char* descriptionText = description == R_NilValue ? nullptr : CHAR(STRING_ELT(description, 0));
  const char* sourceText = source == R_NilValue ? nullptr : CHAR(STRING_ELT(source, 0));
  bool published = Rf_asLogical(publish) == TRUE;
  const char* typeText = typeName == R_NilValue ? nullptr : CHAR(STRING_ELT(typeName, 0));
  StrictObject* object = new StrictObject;
  if (typeText != nullptr) object->typeName = typeText;
  object->addStatus = addStatus;
  object->addScode = addScode;
  object->hasDescription = descriptionText != nullptr;
  object->hasSource = sourceText != nullptr;
  if (descriptionText != nullptr) object->description = descriptionText;
  if (sourceText != nullptr) object->source = sourceText;
  object->published = published;
  return QuillServer_wrapInterface(static_cast<IDispatch*>(object), 1);
}

// A "COMUnknown" reference to a new strict object, wrapped through the C
// interface.
extern "C" SEXP R_testStrictUnknown() {
  StrictObject* object = new StrictObject;
  return QuillServer_wrapInterface(static_cast<IUnknown*>(static_cast<IDispatch*>(object)), 0);
}

// The address QuillServer_interfaceOf() gives for obj, as "%p" text.
extern "C" SEXP R_testInterfaceAddress(SEXP obj) {
  char text[32];
  snprintf(text, sizeof text, "%p", QuillServer_interfaceOf(obj));
  return Rf_mkString(text);
}

// Registers a new strict class object under progid through the C
// interface; gives the registration.
extern "C" SEXP R_testRegisterStrictClass(SEXP progid) {
  StrictClassObject* classObject = new StrictClassObject;
  SEXP registration = R_NilValue;
  // The registration takes counts of its own; ours goes back either way.
  guardUnwind(
      [&] {
        registration = QuillServer_registerClassObject(CHAR(STRING_ELT(progid, 0)), classObject,
                                                       nullptr, "A strict foreign class");
      },
      [&] { classObject->Release(); });
  classObject->Release();
  return registration;
}

// The strict objects alive now.
extern "C" SEXP R_testStrictObjectsAlive() { return Rf_ScalarInteger((int)liveObjects); }

extern const R_CallMethodDef foreignDispatchCallMethods[] = {
    QUILL_CALL(R_testStrictObject, 6),
    QUILL_CALL(R_testStrictUnknown, 0),
    QUILL_CALL(R_testInterfaceAddress, 1),
    QUILL_CALL(R_testRegisterStrictClass, 1),
    QUILL_CALL(R_testStrictObjectsAlive, 0),
    {nullptr, nullptr, 0},
};
