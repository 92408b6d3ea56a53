// comConstants(): the enumerations of an object's type library read into
// plain C++ first, every interface and structure let go of, and only then
// made R values.
#include "client/clientConstants.h"

#include "base/RUtils.h"  // for namedList
#include "base/heldInterface.h"
#include "base/oleText.h"
#include "base/trap.h"
#include "client/client.h"
#include "registration.h"

namespace {

// A type library holds at most this many types: a type's index is a word.
constexpr UINT kMostTypes = 0x10000;

// Where a read stopped: the call, and whether it answered success with
// nothing to read.
struct Stop {
  const char* call = nullptr;
  bool empty = false;
};

HRESULT failedAt(Stop* stop, const char* call, HRESULT hr) {
  stop->call = call;
  return hr;
}

HRESULT emptyAt(Stop* stop, const char* call) {
  stop->call = call;
  stop->empty = true;
  return E_POINTER;
}

// The name GetDocumentation gives memid.
HRESULT readName(ITypeInfo* info, MEMBERID memid, OleText* name, Stop* stop) {
  BSTR text = nullptr;
  HRESULT hr = info->GetDocumentation(memid, &text, nullptr, nullptr, nullptr);
  if (FAILED(hr)) return failedAt(stop, "ITypeInfo::GetDocumentation", hr);
  if (text == nullptr) return emptyAt(stop, "ITypeInfo::GetDocumentation");
  *name = OleText(text, SysStringLen(text));
  SysFreeString(text);
  return S_OK;
}

// A constant's value as a number, for the integer and floating types only:
// whatever else a VARIANT holds may point anywhere.
bool numberOf(const VARIANT& value, double* number) {
  switch (V_VT(&value)) {
    case VT_I1: *number = V_I1(&value); return true;
    case VT_I2: *number = V_I2(&value); return true;
    case VT_I4: *number = V_I4(&value); return true;
    case VT_INT: *number = V_INT(&value); return true;
    case VT_I8: *number = (double)V_I8(&value); return true;
    case VT_UI1: *number = V_UI1(&value); return true;
    case VT_UI2: *number = V_UI2(&value); return true;
    case VT_UI4: *number = V_UI4(&value); return true;
    case VT_UINT: *number = V_UINT(&value); return true;
    case VT_UI8: *number = (double)V_UI8(&value); return true;
    case VT_R4: *number = V_R4(&value); return true;
    case VT_R8: *number = V_R8(&value); return true;
    default: return false;
  }
}

// The constant at index; *constant stays unnamed for a variable that is
// not a constant, which the caller skips.
HRESULT readConstant(ITypeInfo* info, UINT index, ConstantDescription* constant, bool* isConstant, Stop* stop) {
  VARDESC* desc = nullptr;
  HRESULT hr = info->GetVarDesc(index, &desc);
  if (FAILED(hr)) return failedAt(stop, "ITypeInfo::GetVarDesc", hr);
  if (desc == nullptr) return emptyAt(stop, "ITypeInfo::GetVarDesc");
  *isConstant = desc->varkind == VAR_CONST;
  bool valued = !*isConstant || (desc->lpvarValue != nullptr && numberOf(*desc->lpvarValue, &constant->value));
  constant->id = desc->memid;
  info->ReleaseVarDesc(desc);
  if (!valued) return emptyAt(stop, "ITypeInfo::GetVarDesc");
  return *isConstant ? readName(info, constant->id, &constant->name, stop) : S_OK;
}

HRESULT readEnumeration(ITypeLib* library, UINT index, EnumDescription* enumeration, Stop* stop) {
  Held<ITypeInfo> info;
  HRESULT hr = library->GetTypeInfo(index, info.out());
  if (FAILED(hr)) return failedAt(stop, "ITypeLib::GetTypeInfo", hr);
  if (info.get() == nullptr) return emptyAt(stop, "ITypeLib::GetTypeInfo");
  TYPEATTR* attr = nullptr;
  hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return failedAt(stop, "ITypeInfo::GetTypeAttr", hr);
  if (attr == nullptr) return emptyAt(stop, "ITypeInfo::GetTypeAttr");
  bool isEnumeration = attr->typekind == TKIND_ENUM;
  WORD variables = attr->cVars;
  info->ReleaseTypeAttr(attr);
  // GetTypeInfoType said it was one.
  if (!isEnumeration) return emptyAt(stop, "ITypeInfo::GetTypeAttr");
  hr = readName(info.get(), MEMBERID_NIL, &enumeration->name, stop);
  for (UINT i = 0; SUCCEEDED(hr) && i < variables; ++i) {
    ConstantDescription constant;
    bool isConstant = false;
    hr = readConstant(info.get(), i, &constant, &isConstant, stop);
    if (SUCCEEDED(hr) && isConstant) enumeration->constants.push_back(constant);
  }
  return hr;
}

// The enumerations of the library that holds the object's first type.
HRESULT readLibraryEnumerations(IDispatch* object, std::vector<EnumDescription>* out, Stop* stop) {
  UINT count = 0;
  HRESULT hr = object->GetTypeInfoCount(&count);
  if (FAILED(hr)) return failedAt(stop, "IDispatch::GetTypeInfoCount", hr);
  if (count == 0) return S_FALSE;
  Held<ITypeInfo> info;
  hr = object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out());
  if (FAILED(hr)) return failedAt(stop, "IDispatch::GetTypeInfo", hr);
  if (info.get() == nullptr) return emptyAt(stop, "IDispatch::GetTypeInfo");
  Held<ITypeLib> library;
  UINT index = 0;
  hr = info->GetContainingTypeLib(library.out(), &index);
  if (FAILED(hr)) return failedAt(stop, "ITypeInfo::GetContainingTypeLib", hr);
  if (library.get() == nullptr) return emptyAt(stop, "ITypeInfo::GetContainingTypeLib");
  UINT types = library->GetTypeInfoCount();
  if (types > kMostTypes) return emptyAt(stop, "ITypeLib::GetTypeInfoCount");
  for (UINT i = 0; i < types; ++i) {
    TYPEKIND kind = TKIND_MAX;
    hr = library->GetTypeInfoType(i, &kind);
    if (FAILED(hr)) return failedAt(stop, "ITypeLib::GetTypeInfoType", hr);
    if (kind != TKIND_ENUM) continue;
    EnumDescription enumeration;
    hr = readEnumeration(library.get(), i, &enumeration, stop);
    if (FAILED(hr)) return hr;
    out->push_back(enumeration);
  }
  return S_OK;
}

}  // namespace

HRESULT readEnumerations(IDispatch* object, std::vector<EnumDescription>* out, const char** failed, bool* empty) {
  Stop stop;
  HRESULT hr = readLibraryEnumerations(object, out, &stop);
  if (failed != nullptr) *failed = stop.call;
  if (empty != nullptr) *empty = stop.empty;
  return hr;
}

namespace {

// A named integer vector, or doubles when a value does not fit an integer.
SEXP constantsAsR(const EnumDescription& enumeration) {
  R_xlen_t n = (R_xlen_t)enumeration.constants.size();
  bool integers = true;
  for (const ConstantDescription& c : enumeration.constants)
    integers = integers && c.value > -2147483648.0 && c.value <= 2147483647.0 && c.value == (double)(int)c.value;
  SEXP values = PROTECT(Rf_allocVector(integers ? INTSXP : REALSXP, n));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const ConstantDescription& c = enumeration.constants[(size_t)i];
    if (integers)
      INTEGER(values)[i] = (int)c.value;
    else
      REAL(values)[i] = c.value;
    SET_STRING_ELT(names, i, charFromOle(c.name));
  }
  Rf_setAttrib(values, R_NamesSymbol, names);
  UNPROTECT(2);
  return values;
}

SEXP enumerationsAsR(const std::vector<EnumDescription>& enumerations) {
  R_xlen_t n = (R_xlen_t)enumerations.size();
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_VECTOR_ELT(list, i, constantsAsR(enumerations[(size_t)i]));
    SET_STRING_ELT(names, i, charFromOle(enumerations[(size_t)i].name));
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

}  // namespace

// The enumerations of obj's type library: list(status, call, empty,
// enumerations); status S_FALSE when obj offers no type information, call
// (NULL when none failed) the call that stopped the read.
extern "C" SEXP R_comConstants(SEXP obj) {
  IUnknown* unknown = interfaceOf(obj);
  Held<IDispatch> dispatch;
  HRESULT hr = unknown->QueryInterface(IID_IDispatch, dispatch.outVoid());
  const char* failed = "IUnknown::QueryInterface";
  bool empty = false;
  // A foreign object's success without an interface is none to read.
  if (SUCCEEDED(hr) && dispatch.get() == nullptr) {
    hr = E_POINTER;
    empty = true;
  }
  auto* read = new std::vector<EnumDescription>();
  if (SUCCEEDED(hr)) hr = readEnumerations(dispatch.get(), read, &failed, &empty);
  // Given back before R allocates, which may fail with an R error.
  dispatch.reset();
  SEXP result = R_NilValue;
  guardUnwind(
      [&] {
        SEXP status = PROTECT(Rf_ScalarReal(hr));
        SEXP call = PROTECT(failed != nullptr ? Rf_mkString(failed) : R_NilValue);
        SEXP wasEmpty = PROTECT(Rf_ScalarLogical(empty));
        SEXP enumerations = PROTECT(enumerationsAsR(*read));
        result = namedList({{"status", status}, {"call", call}, {"empty", wasEmpty}, {"enumerations", enumerations}});
        UNPROTECT(4);
      },
      [&] { delete read; });
  delete read;
  return result;
}

extern const R_CallMethodDef clientConstantsCallMethods[] = {
    QUILL_CALL(R_comConstants, 1),
    {nullptr, nullptr, 0},
};
