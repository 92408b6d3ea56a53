// Foreign objects that answer as a careless or hostile server may: success
// with a null interface, enumerators that fetch more than asked or clone
// into nothing, results and items whose pointers point nowhere. The library
// must check every interface and VARIANT they hand back before using it.
#include <cstring>
#include <new>
#include <string>

#include "platform/com_object.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"

namespace {

// VARIANTs a foreign object may hand back, each with a pointer that points
// nowhere or a type no value has.
const int kGarbageKinds = 10;

void garbageVariant(int kind, VARIANT* out) {
  VariantInit(out);
  switch (kind % kGarbageKinds) {
    case 0:
      V_VT(out) = VT_DISPATCH;
      break;
    case 1:
      V_VT(out) = VT_UNKNOWN;
      break;
    case 2:
      V_VT(out) = VT_BYREF | VT_DISPATCH;
      break;
    case 3:
      V_VT(out) = VT_BYREF | VT_VARIANT;
      break;
    case 4:
      V_VT(out) = VT_BYREF | VT_I4;
      break;
    case 5:
      V_VT(out) = VT_ARRAY | VT_I4;
      break;
    case 6:
      V_VT(out) = VT_BYREF | VT_ARRAY | VT_VARIANT;
      break;
    case 7:
      V_VT(out) = VT_BSTR;
      break;
    case 8:
      V_VT(out) = VT_BYREF | VT_BSTR;
      break;
    default:
      V_VT(out) = 0x0FFF;  // no type at all
  }
  // Every pointer the union could hold is null: VariantClear has nothing to free.
  V_UNKNOWN(out) = nullptr;
}

// What a lying object or enumerator does wrong.
enum class Lie {
  nullQuery,      // QueryInterface of anything but IUnknown/IDispatch: S_OK, null
  nullDispatch,   // QueryInterface of IDispatch: S_OK, null
  nullEnumerator, // DISPID_NEWENUM answers VT_UNKNOWN null
  overfetch,      // Next says it fetched more items than asked for
  garbageItems,   // Next fetches one garbage VARIANT of each kind, then ends
  nullClone,      // Clone answers S_OK with null
};

bool lieFromName(const char* name, Lie* lie) {
  static const struct {
    const char* name;
    Lie lie;
  } lies[] = {{"nullQuery", Lie::nullQuery}, {"nullDispatch", Lie::nullDispatch},
              {"nullEnumerator", Lie::nullEnumerator},
              {"overfetch", Lie::overfetch}, {"garbageItems", Lie::garbageItems},
              {"nullClone", Lie::nullClone}};
  for (const auto& row : lies)
    if (std::strcmp(row.name, name) == 0) {
      *lie = row.lie;
      return true;
    }
  return false;
}

class LyingEnumerator final : public ComObject<IEnumVARIANT> {
 public:
  explicit LyingEnumerator(Lie lie) : m_lie(lie) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    ULONG given = 0;
    if (m_lie == Lie::garbageItems) {
      for (; given < celt && m_next < kGarbageKinds; ++given) garbageVariant(m_next++, &rgVar[given]);
    } else {
      // Plain numbers, as many as asked; the lie is in the count reported.
      for (; given < celt && m_next < 3; ++given, ++m_next) {
        VariantInit(&rgVar[given]);
        V_VT(&rgVar[given]) = VT_I4;
        V_I4(&rgVar[given]) = m_next;
      }
    }
    if (pCeltFetched != nullptr) *pCeltFetched = m_lie == Lie::overfetch ? celt + 5 : given;
    return given == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_next = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    if (m_lie == Lie::nullClone) return S_OK;
    *ppEnum = new (std::nothrow) LyingEnumerator(m_lie);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  ~LyingEnumerator() override = default;
  Lie m_lie;
  int m_next = 0;
};

class LyingObject final : public IDispatch {
 public:
  explicit LyingObject(Lie lie) : m_lie(lie) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IDispatch) && m_lie == Lie::nullDispatch) return S_OK;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return m_lie == Lie::nullQuery ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG count = InterlockedDecrement(&m_refs);
    if (count == 0) delete this;
    return (ULONG)count;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n == nullptr) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  // Every name is known: member k is the k-th garbage result.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) override {
    if (ids == nullptr) return E_POINTER;
    for (UINT i = 0; i < cNames; ++i) ids[i] = (DISPID)(i + 1);
    return S_OK;
  }
  // DISPID_NEWENUM gives an enumerator (itself, for the null query), any
  // other member k >= 1 the garbage VARIANT of kind k - 1.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (result == nullptr) return S_OK;
    VariantInit(result);
    if (id == DISPID_NEWENUM) {
      IUnknown* enumerator = nullptr;
      if (m_lie == Lie::nullQuery) {
        enumerator = static_cast<IDispatch*>(this);
        AddRef();
      } else if (m_lie != Lie::nullEnumerator) {
        enumerator = new (std::nothrow) LyingEnumerator(m_lie);
        if (enumerator == nullptr) return E_OUTOFMEMORY;
      }
      V_VT(result) = VT_UNKNOWN;
      V_UNKNOWN(result) = enumerator;
      return S_OK;
    }
    if (id < 1) return DISP_E_MEMBERNOTFOUND;
    garbageVariant(id - 1, result);
    return S_OK;
  }

 private:
  ~LyingObject() = default;
  Lie m_lie;
  LONG m_refs = 1;
};

}  // namespace

// A "COMIDispatch" reference to a new lying object that tells the lie
// named: "nullQuery", "nullDispatch", "nullEnumerator", "overfetch",
// "garbageItems" or "nullClone". The reference owns the object's only count.
extern "C" SEXP R_testLyingObject(SEXP lieName) {
  Lie lie;
  if (TYPEOF(lieName) != STRSXP || XLENGTH(lieName) != 1 ||
      !lieFromName(CHAR(STRING_ELT(lieName, 0)), &lie))
    Rf_error("Not a lie a test object tells");
  // The reference's pointer takes the count over before any R code runs.
  return R_createRCOMUnknownObject(static_cast<IDispatch*>(new LyingObject(lie)), "COMIDispatch");
}

// How many garbage VARIANTs there are: members 1 to this of a lying object.
extern "C" SEXP R_testGarbageKinds() { return Rf_ScalarInteger(kGarbageKinds); }

extern const R_CallMethodDef lyingObjectCallMethods[] = {
    QUILL_CALL(R_testLyingObject, 1),
    QUILL_CALL(R_testGarbageKinds, 0),
    {nullptr, nullptr, 0},
};
