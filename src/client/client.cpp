// The R-level automation client: R code calls COM objects (server handles
// and reference objects alike) through their virtual tables, as a foreign
// client would.
#include <cctype>
#include <cstring>

#include "base/COMError.h"  // for noInterfaceError
#include "client/client.h"
#include "refs/handles.h"
#include "refs/ownedCounts.h"
#include "refs/referenceObjects.h"  // for the reference objects
#include "registration.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = (char)tolower((unsigned char)c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[*pos] into *value.
bool readHex(const char* text, size_t* pos, int digits, unsigned long long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = hexDigit(text[*pos]);
    if (d < 0) return false;
    *value = (*value << 4) | (unsigned)d;
    ++*pos;
  }
  return true;
}

bool expect(const char* text, size_t* pos, char c) {
  if (text[*pos] != c) return false;
  ++*pos;
  return true;
}

// Parses the braced registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool parseGuid(const char* text, GUID* guid) {
  if (strlen(text) != 38) return false;
  size_t pos = 0;
  unsigned long long v;
  if (!expect(text, &pos, '{') || !readHex(text, &pos, 8, &v)) return false;
  guid->Data1 = (DWORD)v;
  if (!expect(text, &pos, '-') || !readHex(text, &pos, 4, &v)) return false;
  guid->Data2 = (WORD)v;
  if (!expect(text, &pos, '-') || !readHex(text, &pos, 4, &v)) return false;
  guid->Data3 = (WORD)v;
  if (!expect(text, &pos, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !expect(text, &pos, '-')) return false;
    if (!readHex(text, &pos, 2, &v)) return false;
    guid->Data4[i] = (BYTE)v;
  }
  return expect(text, &pos, '}');
}

}  // namespace

SEXP countingPointerOf(SEXP obj) {
  if (isServerHandle(obj)) return obj;
  if (IS_S4_OBJECT(obj) && R_has_slot(obj, Rf_install("ref"))) {
    // Other classes keep other pointers in a "ref" slot (a VARIANT, a
    // VARIANT reference's target): only in a COM reference is it an
    // interface. Anything else there gets derefQuillPointer's message.
    SEXP ref = R_do_slot(obj, Rf_install("ref"));
    if (TYPEOF(ref) != EXTPTRSXP) derefQuillPointer(ref);
    if (ISSInstanceOf(obj, "COMUnknown")) return referencePointer(obj);
  }
  Rf_error("Expected a server handle or a COM reference object");
}

IUnknown* interfaceOf(SEXP obj) {
  SEXP ptr = countingPointerOf(obj);
  IDispatch* server = handleServer(ptr);
  if (server != nullptr) return server;
  return static_cast<IUnknown*>(derefQuillPointer(ptr));
}

GUID guidFromR(SEXP text) {
  GUID guid;
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING ||
      !parseGuid(CHAR(STRING_ELT(text, 0)), &guid))
    Rf_error("An interface identifier must be one string of the form "
             "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  return guid;
}

extern "C" SEXP R_comQueryInterface(SEXP obj, SEXP iidText) {
  IUnknown* unknown = interfaceOf(obj);
  GUID iid = guidFromR(iidText);
  void* answer = nullptr;
  if (FAILED(unknown->QueryInterface(iid, &answer))) return R_NilValue;
  if (answer == nullptr) noInterfaceError("QueryInterface");
  // The reference object owns the count the query added.
  return R_createRCOMUnknownObject(answer,
                                   IsEqualIID(iid, IID_IDispatch) ? "COMIDispatch" : "COMUnknown");
}

// The status of a QueryInterface, with a null out-pointer when passNull.
extern "C" SEXP R_comQueryStatus(SEXP obj, SEXP iidText, SEXP passNull) {
  IUnknown* unknown = interfaceOf(obj);
  GUID iid = guidFromR(iidText);
  void* answer = nullptr;
  HRESULT hr = unknown->QueryInterface(iid, Rf_asLogical(passNull) == TRUE ? nullptr : &answer);
  if (answer != nullptr) static_cast<IUnknown*>(answer)->Release();
  return Rf_ScalarReal(hr);
}

// What IDispatch says about type information: the two statuses, the count,
// and whether GetTypeInfo left a null pointer (with null out-pointers when
// passNull).
extern "C" SEXP R_comTypeInfo(SEXP obj, SEXP passNull) {
  IDispatch* dispatch = static_cast<IDispatch*>(interfaceOf(obj));
  bool nulls = Rf_asLogical(passNull) == TRUE;
  UINT count = 99;
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);
  HRESULT countStatus = dispatch->GetTypeInfoCount(nulls ? nullptr : &count);
  HRESULT infoStatus = dispatch->GetTypeInfo(0, 0, nulls ? nullptr : &info);
  SEXP result = PROTECT(Rf_allocVector(REALSXP, 4));
  REAL(result)[0] = countStatus;
  REAL(result)[1] = count;
  REAL(result)[2] = infoStatus;
  REAL(result)[3] = info == nullptr;
  UNPROTECT(1);
  return result;
}

// The R object's own counts: comAddRef() adds one to its tally, comRelease()
// gives one of them back, and never one it does not own.
extern "C" SEXP R_comAddRef(SEXP obj) {
  interfaceOf(obj);  // a dead or wrong one gets the messages of its kind
  return Rf_ScalarReal(addOwnedCount(countingPointerOf(obj)));
}

extern "C" SEXP R_comRelease(SEXP obj) {
  return Rf_ScalarReal(releaseOwnedCount(countingPointerOf(obj)));
}

// The counts an R object owns on its interface.
extern "C" SEXP R_ownedCounts(SEXP obj) {
  return Rf_ScalarInteger(ownedCounts(countingPointerOf(obj)));
}

// Reference upkeep that no client call makes by itself: early clearing, the
// package's registry, type-library references and a full collection.
// Clearing gives back exactly the counts the reference owns.
extern "C" SEXP R_clearReference(SEXP obj) {
  SEXP ptr = countingPointerOf(obj);
  releaseOwnedCounts(ptr);
  clearQuillObject(ptr);
  return R_NilValue;
}

extern "C" SEXP R_registerReference(SEXP obj, SEXP reg) {
  registerCOMObject(interfaceOf(obj), Rf_asInteger(reg));
  return R_NilValue;
}

extern "C" SEXP R_typeLibReference(SEXP obj) { return R_createRTypeLib(interfaceOf(obj)); }

extern "C" SEXP R_callGC() {
  callGC();
  return R_NilValue;
}

extern const R_CallMethodDef clientCallMethods[] = {
    QUILL_CALL(R_comQueryInterface, 2),
    QUILL_CALL(R_comQueryStatus, 3),
    QUILL_CALL(R_comTypeInfo, 2),
    QUILL_CALL(R_comAddRef, 1),
    QUILL_CALL(R_comRelease, 1),
    QUILL_CALL(R_ownedCounts, 1),
    QUILL_CALL(R_clearReference, 1),
    QUILL_CALL(R_registerReference, 2),
    QUILL_CALL(R_typeLibReference, 1),
    QUILL_CALL(R_callGC, 0),
    {nullptr, nullptr, 0},
};
