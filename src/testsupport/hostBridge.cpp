// The R side of the script-host harness (test support, internal): decodes
// the host program's requests into real VARIANTs and DISPPARAMS, makes the
// calls through the objects' virtual tables as the package's client does,
// and encodes the status, result, by-reference values and EXCEPINFO back.
// Objects sent to the host are numbered here; each id owns one count until
// the host's proxy lets go. Interfaces cross to and from R through the
// package's C interface, as another package's would.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/trap.h"
#include "client/client.h"
#include "client/clientTypeInfo.h"
#include "convert/converters.h"
#include "registration.h"
#include "testsupport/hostBridge.h"
#include "testsupport/hostWire.h"
#include "testsupport/typeWire.h"

// After the platform's headers, whose TRUE and FALSE R's would redefine.
#include <QuillServer.h>

using hostwire::Reader;
using hostwire::Writer;

namespace {

class BridgeObjects final : public hostwire::ObjectIds {
 public:
  ~BridgeObjects() { releaseAll(); }

  uint32_t idOf(IUnknown* object, VARTYPE) override {
    auto known = idByObject.find(object);
    if (known != idByObject.end()) return known->second;
    Entry entry{object, nullptr};
    object->AddRef();
    // Calls go through IDispatch even for an object sent as VT_UNKNOWN.
    object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&entry.dispatch));
    uint32_t id = next++;
    byId[id] = entry;
    idByObject[object] = id;
    return id;
  }

  bool objectOf(uint32_t id, VARTYPE, IUnknown** object) override {
    auto known = byId.find(id);
    if (known == byId.end()) return false;
    known->second.object->AddRef();
    *object = known->second.object;
    return true;
  }

  // The object's IDispatch (the table keeps the count), or null.
  IDispatch* dispatchOf(uint32_t id) {
    auto known = byId.find(id);
    return known == byId.end() ? nullptr : known->second.dispatch;
  }

  bool release(uint32_t id) {
    auto known = byId.find(id);
    if (known == byId.end()) return false;
    Entry entry = known->second;
    byId.erase(known);
    idByObject.erase(entry.object);
    // Out of the table first: a final release runs R code.
    if (entry.dispatch != nullptr) entry.dispatch->Release();
    entry.object->Release();
    return true;
  }

  void releaseAll() {
    while (!byId.empty()) release(byId.begin()->first);
  }

  size_t live() const { return byId.size(); }

 private:
  struct Entry {
    IUnknown* object;
    IDispatch* dispatch;
  };
  std::map<uint32_t, Entry> byId;
  std::map<IUnknown*, uint32_t> idByObject;
  uint32_t next = 1;
};

extern "C" void bridgeFinalizer(SEXP handle) {
  BridgeObjects* objects = static_cast<BridgeObjects*>(R_ExternalPtrAddr(handle));
  if (objects == nullptr) return;
  R_ClearExternalPtr(handle);
  delete objects;
}

BridgeObjects* bridgeOf(SEXP handle) {
  if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != Rf_install("QuillHostBridge") ||
      R_ExternalPtrAddr(handle) == nullptr)
    Rf_error("Expected a host bridge");
  return static_cast<BridgeObjects*>(R_ExternalPtrAddr(handle));
}

Reader readerOf(SEXP message) {
  if (TYPEOF(message) != RAWSXP || XLENGTH(message) == 0) Rf_error("A message is a raw vector");
  return Reader(RAW(message) + 1, (size_t)XLENGTH(message) - 1);
}

// A reply, or with a problem (a request the host should never send) also a
// line for the case's output.
struct Served {
  std::vector<uint8_t> reply;
  const char* problem = nullptr;
};

void writeFailure(Writer& out, HRESULT hr) {
  out.u32((uint32_t)hr);
  out.u8(hostwire::kNoResult);
  out.u32(0);  // no by-reference values
  out.u8(0);   // no EXCEPINFO
  out.u32(0);  // argument error index
}

Served serveNames(BridgeObjects& objects, Reader& in) {
  Served served;
  Writer out;
  out.u8(hostwire::kNamesReply);
  IDispatch* dispatch = objects.dispatchOf(in.u32());
  // Each name takes at least its length on the wire; a count the message
  // cannot hold gets a reply without identifiers.
  uint32_t n = in.u32();
  bool counted = in.claim(n, 4);
  std::vector<BSTR> names;
  for (uint32_t i = 0; counted && i < n && !in.failed; ++i) names.push_back(in.text());
  std::vector<DISPID> ids(counted ? n : 0, DISPID_UNKNOWN);
  HRESULT hr = E_UNEXPECTED;
  if (in.failed || !in.atEnd() || dispatch == nullptr)
    served.problem = "a name lookup the bridge cannot read";
  else
    hr = dispatch->GetIDsOfNames(IID_NULL, names.data(), n, LOCALE_USER_DEFAULT, ids.data());
  for (BSTR name : names) SysFreeString(name);
  out.u32((uint32_t)hr);
  for (DISPID id : ids) out.u32((uint32_t)id);
  served.reply = out.bytes;
  return served;
}

// What the object's own ITypeInfo says, read as a client reads it.
Served serveType(BridgeObjects& objects, Reader& in) {
  Served served;
  Writer out;
  out.u8(hostwire::kTypeReply);
  IDispatch* dispatch = objects.dispatchOf(in.u32());
  TypeDescription description;
  HRESULT hr = E_UNEXPECTED;
  if (in.failed || !in.atEnd() || dispatch == nullptr)
    served.problem = "a type request the bridge cannot read";
  else
    hr = readDispatchType(dispatch, &description);
  out.u32((uint32_t)hr);
  if (hr == S_OK) hostwire::writeDescription(out, description);
  served.reply = out.bytes;
  return served;
}

void writeExcepInfo(Writer& out, HRESULT hr, EXCEPINFO* excep) {
  if (excep->pfnDeferredFillIn != nullptr) excep->pfnDeferredFillIn(excep);
  // Clients read the EXCEPINFO only after DISP_E_EXCEPTION.
  out.u8(hr == DISP_E_EXCEPTION);
  if (hr == DISP_E_EXCEPTION) {
    out.bstr(excep->bstrSource);
    out.bstr(excep->bstrDescription);
    out.u32((uint32_t)excep->scode);
  }
  SysFreeString(excep->bstrSource);
  SysFreeString(excep->bstrDescription);
  SysFreeString(excep->bstrHelpFile);
}

Served serveInvoke(BridgeObjects& objects, Reader& in) {
  Served served;
  Writer out;
  out.u8(hostwire::kInvokeReply);
  IDispatch* dispatch = objects.dispatchOf(in.u32());
  DISPID id = (DISPID)in.u32();
  WORD flags = in.u16();
  bool wantResult = in.u8() != 0;
  uint32_t cArgs = in.u32();
  uint32_t cNamed = in.u32();
  // Each named identifier takes 4 bytes, each argument at least its type's 2.
  if (in.failed || cNamed > cArgs || cArgs > 4096 ||
      !in.claim((uint64_t)cNamed * 4 + (uint64_t)cArgs * 2, 1)) {
    served.problem = "a call the bridge cannot read";
    writeFailure(out, E_UNEXPECTED);
    served.reply = out.bytes;
    return served;
  }
  std::vector<DISPID> named(cNamed);
  for (DISPID& name : named) name = (DISPID)in.u32();
  hostwire::Targets targets;
  std::vector<VARIANT> args(cArgs);
  bool readable = true;
  for (VARIANT& arg : args) readable = hostwire::readValue(in, &arg, objects, targets) && readable;
  if (!readable || !in.atEnd() || dispatch == nullptr) {
    served.problem = "a call the bridge cannot read";
    writeFailure(out, E_UNEXPECTED);
  } else {
    DISPPARAMS parms = {args.data(), named.data(), cArgs, cNamed};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep = {};
    UINT argErr = 0;
    // Held for the call, as a script host holds what it calls.
    dispatch->AddRef();
    HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parms,
                                  wantResult ? &result : nullptr, &excep, &argErr);
    dispatch->Release();
    out.u32((uint32_t)hr);
    if (SUCCEEDED(hr) && wantResult) {
      out.u8(hostwire::kValueResult);
      hostwire::writeValue(out, result, objects);
    } else {
      out.u8(hostwire::kNoResult);
    }
    VariantClear(&result);
    // Every by-reference argument's target as the call left it, for the
    // engine's variables.
    uint32_t written = 0;
    for (const VARIANT& arg : args) written += (V_VT(&arg) & VT_BYREF) != 0;
    out.u32(written);
    for (uint32_t i = 0; i < cArgs; ++i) {
      if (!(V_VT(&args[i]) & VT_BYREF)) continue;
      out.u32(i);
      hostwire::writeReferenceTarget(out, &args[i], objects);
    }
    writeExcepInfo(out, hr, &excep);
    out.u32(argErr);
  }
  for (VARIANT& arg : args) VariantClear(&arg);
  targets.clear();
  served.reply = out.bytes;
  return served;
}

}  // namespace

// The bytes as an R raw vector; they are freed also when R cannot allocate.
SEXP rawFrom(std::vector<uint8_t>& bytes) {
  SEXP result = R_NilValue;
  guardUnwind([&] { result = Rf_allocVector(RAWSXP, (R_xlen_t)bytes.size()); },
              [&] { std::vector<uint8_t>().swap(bytes); });
  if (!bytes.empty()) memcpy(RAW(result), bytes.data(), bytes.size());
  std::vector<uint8_t>().swap(bytes);
  return result;
}

hostwire::ObjectIds& bridgeIds(SEXP bridge) { return *bridgeOf(bridge); }

IDispatch* bridgeDispatch(SEXP bridge, uint32_t id) { return bridgeOf(bridge)->dispatchOf(id); }

extern "C" SEXP R_hostBridgeNew() {
  SEXP handle = PROTECT(
      R_MakeExternalPtr(new BridgeObjects(), Rf_install("QuillHostBridge"), R_NilValue));
  R_RegisterCFinalizerEx(handle, bridgeFinalizer, TRUE);
  UNPROTECT(1);
  return handle;
}

// The id under which the host knows obj (a server handle or a reference).
extern "C" SEXP R_hostBridgeExport(SEXP bridge, SEXP obj) {
  BridgeObjects* objects = bridgeOf(bridge);
  auto* unknown = static_cast<IUnknown*>(QuillServer_interfaceOf(obj));
  return Rf_ScalarInteger((int)objects->idOf(unknown, VT_DISPATCH));
}

extern "C" SEXP R_hostBridgeLive(SEXP bridge) {
  return Rf_ScalarInteger((int)bridgeOf(bridge)->live());
}

extern "C" SEXP R_hostBridgeReleaseAll(SEXP bridge) {
  bridgeOf(bridge)->releaseAll();
  return R_NilValue;
}

// One message from the host: list(kind, text) with the kind's letter and
// the text of a hello (its token) or an output line.
extern "C" SEXP R_hostBridgeMessage(SEXP message) {
  Reader in = readerOf(message);
  char kind[2] = {(char)RAW(message)[0], '\0'};
  SEXP text = R_NilValue;
  if (kind[0] == hostwire::kHello) {
    std::string token((const char*)RAW(message) + 1, (size_t)XLENGTH(message) - 1);
    text = Rf_mkString(token.c_str());
  } else if (kind[0] == hostwire::kOutput) {
    BSTR line = in.text();
    if (in.failed || !in.atEnd()) {
      SysFreeString(line);
      Rf_error("A malformed output message");
    }
    guardUnwind([&] { text = Rf_ScalarString(mkCharNarrow(FromBstr(line))); },
                [&] { SysFreeString(line); });
    SysFreeString(line);
  }
  PROTECT(text);
  SEXP kindString = PROTECT(Rf_mkString(kind));
  SEXP result = namedList({{"kind", kindString}, {"text", text}});
  UNPROTECT(2);
  return result;
}

// The message that starts a case: the engine, the object the script knows
// as `server`, the script.
extern "C" SEXP R_hostBridgeCaseMessage(SEXP language, SEXP serverId, SEXP script) {
  BSTR languageText = AsBstr(narrowFromR(STRING_ELT(language, 0)));
  BSTR scriptText = narrowToBstr(narrowFromR(STRING_ELT(script, 0)));
  Writer out;
  out.u8(hostwire::kCase);
  out.bstr(languageText);
  out.u32((uint32_t)Rf_asInteger(serverId));
  out.bstr(scriptText);
  SysFreeString(languageText);
  SysFreeString(scriptText);
  return rawFrom(out.bytes);
}

// Answers a name lookup, a call or a release: list(reply, problem), the
// reply NULL for a release.
extern "C" SEXP R_hostBridgeServe(SEXP bridge, SEXP message) {
  BridgeObjects* objects = bridgeOf(bridge);
  Reader in = readerOf(message);
  Served served;
  switch (RAW(message)[0]) {
    case hostwire::kNames:
      served = serveNames(*objects, in);
      break;
    case hostwire::kInvoke:
      served = serveInvoke(*objects, in);
      break;
    case hostwire::kType:
      served = serveType(*objects, in);
      break;
    case hostwire::kRelease:
      if (!objects->release(in.u32())) served.problem = "a release of an object it does not hold";
      break;
    default:
      served.problem = "a message of an unknown kind";
  }
  SEXP reply = PROTECT(served.reply.empty() ? R_NilValue : rawFrom(served.reply));
  SEXP problem = PROTECT(served.problem == nullptr ? R_NilValue : Rf_mkString(served.problem));
  SEXP result = namedList({{"reply", reply}, {"problem", problem}});
  UNPROTECT(2);
  return result;
}

// For a request of DISPID_NEWENUM, a "COMIDispatch" reference to the object
// asked, so that R drains its enumerator; NULL for any other message.
extern "C" SEXP R_hostBridgeEnumTarget(SEXP bridge, SEXP message) {
  BridgeObjects* objects = bridgeOf(bridge);
  Reader in = readerOf(message);
  if (RAW(message)[0] != hostwire::kInvoke) return R_NilValue;
  IDispatch* dispatch = objects->dispatchOf(in.u32());
  if (in.failed || (DISPID)in.u32() != DISPID_NEWENUM || dispatch == nullptr) return R_NilValue;
  dispatch->AddRef();
  return QuillServer_wrapInterface(dispatch, 1);
}

// The reply to DISPID_NEWENUM: the items (an R list, converted as results
// are) for the host's own enumerator, or the failure's code and EXCEPINFO
// fields.
extern "C" SEXP R_hostBridgeItemsReply(SEXP bridge, SEXP items, SEXP code, SEXP description,
                                       SEXP source) {
  BridgeObjects* objects = bridgeOf(bridge);
  Writer out;
  out.u8(hostwire::kInvokeReply);
  if (code != R_NilValue) {
    HRESULT hr = (HRESULT)(uint32_t)Rf_asReal(code);
    out.u32((uint32_t)hr);
    out.u8(hostwire::kNoResult);
    out.u32(0);
    EXCEPINFO excep = {};
    if (hr == DISP_E_EXCEPTION) {
      excep.bstrDescription = narrowToBstr(narrowFromR(STRING_ELT(description, 0)));
      excep.bstrSource = narrowToBstr(narrowFromR(STRING_ELT(source, 0)));
      excep.scode = hr;
    }
    writeExcepInfo(out, hr, &excep);
    out.u32(0);
    return rawFrom(out.bytes);
  }
  if (TYPEOF(items) != VECSXP) Rf_error("The items must be a list");
  R_xlen_t n = XLENGTH(items);
  std::vector<VARIANT> converted((size_t)n);
  for (VARIANT& item : converted) VariantInit(&item);
  auto clearAll = [&] {
    for (VARIANT& item : converted) VariantClear(&item);
  };
  guardUnwind(
      [&] {
        for (R_xlen_t i = 0; i < n; ++i) R_convertRObjectToDCOM(VECTOR_ELT(items, i), &converted[i]);
      },
      [&] {
        clearAll();
        std::vector<VARIANT>().swap(converted);
        std::vector<uint8_t>().swap(out.bytes);
      });
  out.u32((uint32_t)S_OK);
  out.u8(hostwire::kItemsResult);
  out.u32((uint32_t)n);
  for (const VARIANT& item : converted) hostwire::writeValue(out, item, *objects);
  clearAll();
  out.u32(0);
  out.u8(0);
  out.u32(0);
  return rawFrom(out.bytes);
}

extern const R_CallMethodDef hostBridgeCallMethods[] = {
    QUILL_CALL(R_hostBridgeNew, 0),
    QUILL_CALL(R_hostBridgeExport, 2),
    QUILL_CALL(R_hostBridgeLive, 1),
    QUILL_CALL(R_hostBridgeReleaseAll, 1),
    QUILL_CALL(R_hostBridgeMessage, 1),
    QUILL_CALL(R_hostBridgeCaseMessage, 3),
    QUILL_CALL(R_hostBridgeServe, 2),
    QUILL_CALL(R_hostBridgeEnumTarget, 2),
    QUILL_CALL(R_hostBridgeItemsReply, 5),
    {nullptr, nullptr, 0},
};
