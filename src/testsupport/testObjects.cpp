// A foreign COM object for the package's own tests: it counts the AddRef and
// Release calls it receives and can publish error information, so tests see
// exactly what the library does to an interface it was handed. Its memory
// belongs to its R handle, so counts stay readable after the last Release.
#include <cstdio>

#include "base/COMError.h"
#include "client/client.h"
#include "convert/converters.h"
#include "create/classLookup.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"
#include "server/comBoundary.h"

namespace {

class CountingObject final : public IDispatch, public ISupportErrorInfo {
 public:
  LONG refs = 1;
  LONG addRefCalls = 0;
  LONG releaseCalls = 0;
  bool offersErrorInfo = true;
  // Prints each Release on standard output, for tests that watch R's exit.
  bool announceRelease = false;
  HRESULT supportsAnswer = S_OK;

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
      *ppv = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_ISupportErrorInfo) && offersErrorInfo)
      *ppv = static_cast<ISupportErrorInfo*>(this);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() {
    ++addRefCalls;
    return (ULONG)InterlockedIncrement(&refs);
  }
  STDMETHODIMP_(ULONG) Release() {
    ++releaseCalls;
    LONG count = InterlockedDecrement(&refs);
    if (announceRelease) {
      Rprintf("Release %d\n", (int)count);
    }
    return (ULONG)count;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
  }
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID) { return supportsAnswer; }
};

CountingObject* countingObject(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("QuillTestObject") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Not a test object");
  return static_cast<CountingObject*>(R_ExternalPtrAddr(handle));
}

void deleteCountingObject(SEXP handle) {
  delete static_cast<CountingObject*>(R_ExternalPtrAddr(handle));
  R_ClearExternalPtr(handle);
}

const char* optionalString(SEXP value) {
  return value == R_NilValue ? nullptr : CHAR(STRING_ELT(value, 0));
}

}  // namespace

extern "C" SEXP R_testObjectCreate(SEXP offersErrorInfo, SEXP supportsAnswer,
                                   SEXP announceRelease) {
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, Rf_install("QuillTestObject"), R_NilValue));
  R_RegisterCFinalizer(handle, deleteCountingObject);
  // Read before the object exists: a coercion may raise an R error.
  bool offers = Rf_asLogical(offersErrorInfo) == TRUE;
  HRESULT answer = (HRESULT)Rf_asInteger(supportsAnswer);
  bool announce = Rf_asLogical(announceRelease) == TRUE;
  CountingObject* object = new CountingObject;
  object->offersErrorInfo = offers;
  object->supportsAnswer = answer;
  object->announceRelease = announce;
  R_SetExternalPtrAddr(handle, object);
  UNPROTECT(1);
  return handle;
}

// A reference object of class className over the test object, owning one count.
extern "C" SEXP R_testObjectReference(SEXP handle, SEXP className) {
  CountingObject* object = countingObject(handle);
  object->AddRef();
  return R_createRCOMUnknownObject(static_cast<IDispatch*>(object), CHAR(STRING_ELT(className, 0)));
}

extern "C" SEXP R_testObjectCounts(SEXP handle) {
  CountingObject* object = countingObject(handle);
  SEXP counts = PROTECT(Rf_allocVector(INTSXP, 3));
  INTEGER(counts)[0] = object->refs;
  INTEGER(counts)[1] = object->addRefCalls;
  INTEGER(counts)[2] = object->releaseCalls;
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("refs"));
  SET_STRING_ELT(names, 1, Rf_mkChar("addRef"));
  SET_STRING_ELT(names, 2, Rf_mkChar("release"));
  Rf_setAttrib(counts, R_NamesSymbol, names);
  UNPROTECT(2);
  return counts;
}

extern "C" SEXP R_testPublishErrorInfo(SEXP source, SEXP description) {
  if (!publishErrorInfo(optionalString(source), optionalString(description))) Rf_error("CreateErrorInfo failed");
  return R_NilValue;
}

// A string through AsBstr and back through FromBstr, with the BSTR's length.
extern "C" SEXP R_testBstrRoundTrip(SEXP text) {
  BSTR wide = AsBstr(narrowFromR(STRING_ELT(text, 0)));
  UINT length = SysStringLen(wide);
  const char* narrow = FromBstr(wide);
  SysFreeString(wide);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(result, 0, scalarString(narrow));
  SET_VECTOR_ELT(result, 1, Rf_ScalarInteger((int)length));
  UNPROTECT(1);
  return result;
}

// FromBstr of a BSTR made of these UTF-16 code units (NULs included).
extern "C" SEXP R_testFromBstrUnits(SEXP units) {
  if (TYPEOF(units) != INTSXP) Rf_error("Give the code units as integers");
  BSTR wide = SysAllocStringLen(nullptr, (UINT)XLENGTH(units));
  for (R_xlen_t i = 0; i < XLENGTH(units); ++i) wide[i] = (OLECHAR)INTEGER(units)[i];
  const char* narrow = FromBstr(wide);
  SysFreeString(wide);
  return narrow == nullptr ? R_NilValue : scalarString(narrow);
}

// An R-held VT_BSTR VARIANT holding a BSTR of these UTF-16 code units (NULs
// included), which no R string can make.
extern "C" SEXP R_testBstrVariant(SEXP units) {
  if (TYPEOF(units) != INTSXP) Rf_error("Give the code units as integers");
  VARIANT* held = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(held));
  BSTR wide = SysAllocStringLen(nullptr, (UINT)XLENGTH(units));
  for (R_xlen_t i = 0; i < XLENGTH(units); ++i) wide[i] = (OLECHAR)INTEGER(units)[i];
  V_VT(held) = VT_BSTR;
  V_BSTR(held) = wide;
  UNPROTECT(1);
  return result;
}

extern "C" SEXP R_testIsCOMIDispatch(SEXP x) { return Rf_ScalarLogical(ISCOMIDispatch(x)); }

// checkErrorInfo on the test object (or the object behind a reference)
// after a call failed with `status` (a signed or unsigned 32-bit number),
// with or without the out-parameter: its result and, with one, what it left
// there.
extern "C" SEXP R_testCheckErrorInfo(SEXP handle, SEXP status, SEXP withSerr) {
  IUnknown* object = TYPEOF(handle) == EXTPTRSXP ? static_cast<IDispatch*>(countingObject(handle))
                                                 : interfaceOf(handle);
  HRESULT hr = hresultFromR(status);
  bool given = Rf_asLogical(withSerr) == TRUE;
  SEXP serr = R_NilValue;
  HRESULT result = checkErrorInfo(object, hr, given ? &serr : nullptr);
  if (serr == nullptr) serr = R_NilValue;
  PROTECT(serr);
  SEXP answer = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(answer, 0, Rf_ScalarReal(result));
  SET_VECTOR_ELT(answer, 1, serr);
  UNPROTECT(2);
  return answer;
}

// The name of a handle's tag symbol.
extern "C" SEXP R_testHandleTag(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || TYPEOF(R_ExternalPtrTag(handle)) != SYMSXP)
    Rf_error("Not an external pointer tagged with a symbol");
  return Rf_ScalarString(PRINTNAME(R_ExternalPtrTag(handle)));
}

// A weak reference to x, and what it still reaches (NULL once R has
// collected x): for seeing whether anything but R code keeps x.
extern "C" SEXP R_testWeakReference(SEXP x) {
  return R_MakeWeakRef(x, R_NilValue, R_NilValue, FALSE);
}

extern "C" SEXP R_testWeakReferenceValue(SEXP ref) { return R_WeakRefKey(ref); }

// An R-held VT_ARRAY|VT_I4 of the elements 1 to `count` from the lower bound
// `lower` (a double, so that LONG's minimum, R's NA, can be given), made as
// a foreign client may make it: without variant()'s check of the bounds.
extern "C" SEXP R_testArrayAt(SEXP count, SEXP lower) {
  ULONG n = (ULONG)Rf_asInteger(count);
  VARIANT* heap = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(heap));
  SAFEARRAY* arr = SafeArrayCreateVector(VT_I4, (LONG)Rf_asReal(lower), n);
  LONG* elements = nullptr;
  if (arr == nullptr || FAILED(SafeArrayAccessData(arr, (void**)&elements))) {
    SafeArrayDestroy(arr);
    Rf_error("Can't create an array");
  }
  for (ULONG i = 0; i < n; ++i) elements[i] = (LONG)(i + 1);
  SafeArrayUnaccessData(arr);
  V_VT(heap) = VT_ARRAY | VT_I4;
  V_ARRAY(heap) = arr;
  UNPROTECT(1);
  return result;
}

// An R-held VARIANT of `depth` arrays of one VARIANT, each inside the next,
// around a VT_I4 7. Each level is moved into the next: copying would take
// time quadratic in the depth.
extern "C" SEXP R_testNestedArray(SEXP depth) {
  int levels = Rf_asInteger(depth);
  VARIANT* heap = allocHeapVariant();
  SEXP result = PROTECT(makeRHeldVariant(heap));
  V_VT(heap) = VT_I4;
  V_I4(heap) = 7;
  for (int i = 0; i < levels; ++i) {
    SAFEARRAY* arr = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* elements = nullptr;
    if (arr == nullptr || FAILED(SafeArrayAccessData(arr, (void**)&elements))) {
      SafeArrayDestroy(arr);
      Rf_error("Can't create an array");
    }
    elements[0] = *heap;
    SafeArrayUnaccessData(arr);
    V_VT(heap) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(heap) = arr;
  }
  UNPROTECT(1);
  return result;
}

// What a client that is no plain creator can ask of a class object: a
// creation inside an outer object (the status), and `locks` LockServer(TRUE)
// calls followed by `unlocks` LockServer(FALSE) calls.
extern "C" SEXP R_testClassObjectCalls(SEXP clsidText, SEXP locks, SEXP unlocks) {
  CLSID clsid = guidFromR(clsidText);
  int lockCalls = Rf_asInteger(locks), unlockCalls = Rf_asInteger(unlocks);
  IClassFactory* factory = nullptr;
  HRESULT status = CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, (void**)&factory);
  if (FAILED(status)) return Rf_ScalarReal(status);
  void* made = nullptr;
  status = factory->CreateInstance(factory, IID_IUnknown, &made);
  for (int i = 0; i < lockCalls; ++i) factory->LockServer(TRUE);
  for (int i = 0; i < unlockCalls; ++i) factory->LockServer(FALSE);
  factory->Release();
  return Rf_ScalarReal(status);
}

// Takes (lock TRUE) or gives back a strong external lock on the object
// behind ref, as the platform's stub does for a client in another process
// that holds the object; the status.
extern "C" SEXP R_testLockExternal(SEXP ref, SEXP lock) {
  return Rf_ScalarReal(CoLockObjectExternal(interfaceOf(ref), Rf_asLogical(lock) == TRUE, TRUE));
}

extern const R_CallMethodDef testCallMethods[] = {
    QUILL_CALL(R_testClassObjectCalls, 3),
    QUILL_CALL(R_testLockExternal, 2),
    QUILL_CALL(R_testIsCOMIDispatch, 1),
    QUILL_CALL(R_testObjectCreate, 3),
    QUILL_CALL(R_testBstrRoundTrip, 1),
    QUILL_CALL(R_testFromBstrUnits, 1),
    QUILL_CALL(R_testBstrVariant, 1),
    QUILL_CALL(R_testObjectReference, 2),
    QUILL_CALL(R_testObjectCounts, 1),
    QUILL_CALL(R_testPublishErrorInfo, 2),
    QUILL_CALL(R_testCheckErrorInfo, 3),
    QUILL_CALL(R_testHandleTag, 1),
    QUILL_CALL(R_testWeakReference, 1),
    QUILL_CALL(R_testWeakReferenceValue, 1),
    QUILL_CALL(R_lookupRClassId, 1),
    QUILL_CALL(R_testNestedArray, 1),
    QUILL_CALL(R_testArrayAt, 2),
    {nullptr, nullptr, 0},
};
