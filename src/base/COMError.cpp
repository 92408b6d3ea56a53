#include "base/COMError.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/callbacks.h"
#include "base/notices.h"
#include "base/strings.h"
#include "base/trap.h"
#include "log/errorLog.h"
#include "registration.h"

// ---- HRESULT names and texts -----------------------------------------------

const HRESULT_ENTRY hrNameTable[] = {
#define HR_ROW(code, name) {(HRESULT)code##L, #name},
#include "base/hrNameTable.h"
#undef HR_ROW
};
const int hrNameTableSize = sizeof(hrNameTable) / sizeof(hrNameTable[0]);

static_assert(sizeof(hrNameTable) / sizeof(hrNameTable[0]) == 243,
              "R code refers to the codes by their position too");

const char* hrName(HRESULT hr) {
  for (int i = 0; i < hrNameTableSize; ++i)
    if (hrNameTable[i].hr == hr) return hrNameTable[i].lpszName;
  return nullptr;
}

void GetScodeString(HRESULT hr, char* buf, int bufSize) {
  DWORD numCopied = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, (DWORD)hr, 0, buf,
                                   (DWORD)bufSize, nullptr);
  if (numCopied > 0) {
    // System texts end in CR LF; a message line should not.
    if (numCopied > 2 && numCopied < (DWORD)bufSize &&
        (buf[numCopied - 2] == '\n' || buf[numCopied - 2] == '\r'))
      buf[numCopied - 2] = '\0';
    return;
  }
  const char* name = hrName(hr);
  if (name != nullptr) {
    strncpy(buf, name, (size_t)bufSize);
    return;
  }
  snprintf(buf, (size_t)bufSize, "OLE error 0x%08x", (unsigned int)hr);
}

extern "C" SEXP R_createCOMErrorCodes() {
  SEXP codes = PROTECT(Rf_allocVector(REALSXP, hrNameTableSize));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, hrNameTableSize));
  for (int i = 0; i < hrNameTableSize; ++i) {
    REAL(codes)[i] = (double)hrNameTable[i].hr;
    SET_STRING_ELT(names, i, Rf_mkChar(hrNameTable[i].lpszName));
  }
  Rf_setAttrib(codes, R_NamesSymbol, names);
  UNPROTECT(2);
  return codes;
}

bool readHresult(SEXP code, HRESULT* hr) {
  if (Rf_length(code) != 1) return false;
  if (TYPEOF(code) == INTSXP) {
    *hr = (HRESULT)INTEGER(code)[0];
    return true;
  }
  if (TYPEOF(code) != REALSXP) return false;
  double v = REAL(code)[0];
  if (!(v >= -2147483648.0 && v <= 4294967295.0 && v == std::floor(v))) return false;
  *hr = (HRESULT)(uint32_t)(int64_t)v;
  return true;
}

HRESULT hresultFromR(SEXP code) {
  HRESULT hr;
  if (!readHresult(code, &hr))
    Rf_error("%s", "the status code must be one whole number from -2^31 to 2^32 - 1");
  return hr;
}

extern "C" SEXP R_getScodeString(SEXP hr) {
  char buf[512];
  GetScodeString(hresultFromR(hr), buf, sizeof buf);
  return Rf_mkString(buf);
}

// ---- COM failures as R conditions ------------------------------------------

void COMError(HRESULT hr) {
  SEXP call = PROTECT(COMErrorCall(hr));
  Rf_eval(call, packageNamespace());
  UNPROTECT(1);
}

void noInterfaceError(const char* call) {
  char message[256];
  snprintf(message, sizeof message, "%s returned no interface", call);
  SEXP text = PROTECT(Rf_mkString(message));
  SEXP code = PROTECT(Rf_ScalarInteger((int)E_POINTER));
  callPackage(Callback::COMStop, {text, code});
  UNPROTECT(2);
  // A COMStop replaced by one that returns still ends the call.
  Rf_error("%s", message);
}

SEXP COMErrorCall(HRESULT hr) {
  char buf[512];
  // What a zombie server answers: say so in the words of this package.
  if (hr == CO_E_OBJNOTCONNECTED)
    snprintf(buf, sizeof buf, "the server was destroyed");
  else
    GetScodeString(hr, buf, sizeof buf);
  SEXP text = PROTECT(Rf_mkString(buf));
  SEXP code = PROTECT(Rf_ScalarInteger((int)hr));
  SEXP call = callbackCall(Callback::COMStop, {text, code});
  UNPROTECT(2);
  return call;
}

namespace {

// Texts of an error object, narrow, in R's transient memory; "" for a text
// the object did not give or that does not convert.
struct ErrorTexts {
  const char* source = "";
  const char* description = "";
};

// Reads the source (when source is true) or the description of info; the
// BSTR passes through *held so that it can be freed should the conversion
// raise an R error.
const char* takeText(IErrorInfo* info, bool source, BSTR* held) {
  *held = nullptr;
  if (source)
    info->GetSource(held);
  else
    info->GetDescription(held);
  const char* text = FromBstr(*held);
  SysFreeString(*held);
  *held = nullptr;
  return text != nullptr ? text : "";
}

// Reads both texts, the source first or the description first, and releases
// info. Nothing is left held, also when an R error ends a conversion.
ErrorTexts takeErrorTexts(IErrorInfo* info, bool sourceFirst) {
  ErrorTexts texts;
  BSTR held = nullptr;
  guardUnwind(
      [&] {
        for (bool source : {sourceFirst, !sourceFirst})
          (source ? texts.source : texts.description) = takeText(info, source, &held);
      },
      [&] {
        SysFreeString(held);
        info->Release();
      });
  info->Release();
  return texts;
}

void setSlot(SEXP obj, const char* name, SEXP value) {
  PROTECT(value);
  R_do_slot_assign(obj, Rf_install(name), value);
  UNPROTECT(1);
}

}  // namespace

HRESULT checkErrorInfo(IUnknown* obj, HRESULT status, SEXP* serr) {
  notice(NoticeKind::message, "QuillServer_message_error_info", "<checkErrorInfo> %X \n",
         (unsigned int)status);
  if (serr != nullptr) *serr = nullptr;

  ISupportErrorInfo* support = nullptr;
  HRESULT hr = obj->QueryInterface(IID_ISupportErrorInfo, (void**)&support);
  if (SUCCEEDED(hr) && support == nullptr) hr = E_POINTER;
  if (FAILED(hr)) {
    notice(NoticeKind::message, "QuillServer_message_error_info", "No support for ISupportErrorInfo\n");
    return hr;
  }
  // Asked for IDispatch whatever interface failed: that is the one our
  // callers use.
  hr = support->InterfaceSupportsErrorInfo(IID_IDispatch);
  support->Release();
  if (hr != S_OK) {
    notice(NoticeKind::message, "QuillServer_message_error_info",
           "No support for InterfaceSupportsErrorInfo\n");
    return hr;
  }

  IErrorInfo* info = nullptr;
  hr = GetErrorInfo(0, &info);
  if (hr != S_OK || info == nullptr) {
    COMError(status);
    return hr;
  }

  // The texts are copied before R hears of the failure, so that the error
  // object and its strings are given back whatever R does with the message.
  char message[4096];
  if (serr == nullptr) {
    ErrorTexts texts = takeErrorTexts(info, false);
    snprintf(message, sizeof message, "%s (%s)", texts.description, texts.source);
    Rf_error("%s", message);
  }

  ErrorTexts texts = takeErrorTexts(info, true);
  SEXP klass = PROTECT(R_do_MAKE_CLASS("SCOMErrorInfo"));
  SEXP value = PROTECT(R_do_new_object(klass));
  setSlot(value, "source", scalarString(texts.source));
  setSlot(value, "description", scalarString(texts.description));
  setSlot(value, "status", Rf_ScalarReal((double)status));
  *serr = value;
  snprintf(message, sizeof message, "%s", texts.description);
  // Still protected: the warning allocates, and the caller has not had the
  // object yet.
  Rf_warning("%s", message);
  UNPROTECT(2);
  return S_OK;
}

bool takePublishedErrorInfo(IUnknown* obj, BSTR* source, BSTR* description) {
  *source = *description = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (FAILED(obj->QueryInterface(IID_ISupportErrorInfo, (void**)&support)) || support == nullptr)
    return false;
  HRESULT supported = support->InterfaceSupportsErrorInfo(IID_IDispatch);
  support->Release();
  IErrorInfo* info = nullptr;
  if (supported != S_OK || GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  info->GetSource(source);
  info->GetDescription(description);
  info->Release();
  return true;
}

extern const R_CallMethodDef errorCallMethods[] = {
    QUILL_CALL(R_createCOMErrorCodes, 0),
    QUILL_CALL(R_getScodeString, 1),
    {nullptr, nullptr, 0},
};
