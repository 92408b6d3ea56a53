// A libFuzzer target: arbitrary bytes become VARIANTs (scalars, strings,
// interfaces, by-reference chains, SAFEARRAYs of any shape) and DISPPARAMS
// with named arguments, and go through the library as a client's data does:
// VARIANT to R and back again (a holder must come back as the VARIANT it
// holds), and Invoke on a server of every kind, also with DISPPARAMS that
// lie (which must be refused untouched). Foreign objects that answer null
// or garbage go through the package's client and reach servers as
// arguments, the client reads type information whose answers the input
// draws, and the script-host harness's wire decoder reads arbitrary
// messages. A server's events get Advise and Unadvise of sinks of every
// kind (one that disconnects during an event among them), firings, and
// Invoke on the connected sinks, the one an R client made included. It runs
// inside an embedded R that has loaded the package built for fuzzing, whose
// shared library this program links, so both use one copy of the library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/trap.h"
#include "convert/converters.h"
#include "refs/referenceObjects.h"
#include "testsupport/hostWire.h"

#include <Rembedded.h>
#include <R_ext/Parse.h>
#include <Rinterface.h>

// The harness's entry points (test support), called as R calls them.
extern "C" SEXP R_hostBridgeServe(SEXP bridge, SEXP message);
extern "C" SEXP R_hostBridgeMessage(SEXP message);

namespace {

std::vector<IDispatch*> servers;
IDispatch* eventSource = nullptr;
IConnectionPoint* eventPoint = nullptr;
// The R client's connection, which the fuzzer leaves standing.
DWORD listeningCookie = 0;
std::vector<IDispatch*> liars;
PlatformLiveCounts baseline;
long runs = 0;

// How often the garbage collector runs and the live counts are compared with
// their value at start: a collection costs far more than one input.
const long kLeakCheckEvery = 512;
const int kMaxDepth = 4;
const ULONG kMaxElements = 48;

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  void bytes(void* out, size_t n) {
    auto* dest = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) dest[i] = byte();
  }
  template <class T>
  T value() {
    T v;
    bytes(&v, sizeof v);
    return v;
  }
  bool done() const { return m_pos >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// What a by-reference VARIANT points at: storage the caller (here) owns and
// frees after the call, whatever the server left in it.
struct Target {
  VARTYPE type;  // the pointed-to type, VT_ARRAY included
  VARIANT slot;  // a VARIANT for VT_VARIANT targets; else room for the value

  // Where a by-reference VARIANT points: the slot itself for a VARIANT or a
  // DECIMAL (which fills all of it), else the slot's value field.
  void* address() {
    if (type == VT_VARIANT || type == VT_DECIMAL) return &slot;
    return &V_UI8(&slot);
  }
};

class Storage {
 public:
  ~Storage() {
    for (Target* t : m_targets) {
      if (t->type == VT_VARIANT) {
        VariantClear(&t->slot);
      } else if (t->type & VT_ARRAY) {
        SafeArrayDestroy(*static_cast<SAFEARRAY**>(t->address()));
      } else if (t->type == VT_BSTR) {
        SysFreeString(*static_cast<BSTR*>(t->address()));
      } else if (t->type == VT_DISPATCH || t->type == VT_UNKNOWN) {
        IUnknown* unk = *static_cast<IUnknown**>(t->address());
        if (unk != nullptr) unk->Release();
      }
      delete t;
    }
  }
  Target* add(VARTYPE type) {
    auto* t = new Target();
    t->type = type;
    VariantInit(&t->slot);
    m_targets.push_back(t);
    return t;
  }

 private:
  std::vector<Target*> m_targets;
};

const VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL, VT_I2,   VT_I4,   VT_R4,       VT_R8,
                                VT_CY,    VT_DATE, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL,
                                VT_UNKNOWN, VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4,
                                VT_I8,    VT_UI8,  VT_INT,  VT_UINT, VT_HRESULT};
const size_t kScalarTypeCount = sizeof kScalarTypes / sizeof kScalarTypes[0];

BSTR decodeString(Input& in) {
  UINT length = in.byte() % 24;
  std::vector<OLECHAR> text(length + 1, 0);
  for (UINT i = 0; i < length; ++i) text[i] = in.value<OLECHAR>();
  return SysAllocStringLen(text.data(), length);
}

// Members and arguments the servers know (servers.R), in more than one
// letter case: random text almost never finds them.
const char* const kKnownNames[] = {"echo",  "ECHO",     "add",      "write",  "fail",   "code",
                                   "nest",  "fixed",    "Label",    "count",  "Count",  "Item",
                                   "_NewEnum", "fuzzEcho", "identity", "fuzzArea", "table", "stats",
                                   "poke",  "saved",    "x",        "y",      "a",      "b",
                                   "target", "value"};

// A known name most of the time, else random text.
BSTR decodeName(Input& in) {
  uint8_t pick = in.byte();
  const size_t known = sizeof kKnownNames / sizeof kKnownNames[0];
  if (pick >= 3 * known) return decodeString(in);
  const char* name = kKnownNames[pick % known];
  std::vector<OLECHAR> text(name, name + std::strlen(name));
  return SysAllocStringLen(text.data(), (UINT)text.size());
}

// A server of ours most of the time, else a foreign object that lies.
IUnknown* decodeInterface(Input& in) {
  uint8_t pick = in.byte();
  if (servers.empty() || pick % 4 == 0) return nullptr;
  IDispatch* disp = pick >= 224 && !liars.empty() ? liars[pick % liars.size()]
                                                  : servers[pick % servers.size()];
  disp->AddRef();
  return disp;
}

// Writes a value of scalar type vt into raw, which the VARIANT's union or a
// by-reference target provides.
void decodeScalarValue(Input& in, VARTYPE vt, VARIANT* holder) {
  switch (vt) {
    case VT_BSTR:
      V_BSTR(holder) = decodeString(in);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      V_UNKNOWN(holder) = decodeInterface(in);
      break;
    case VT_DECIMAL: {
      VARTYPE keep = V_VT(holder);
      in.bytes(&V_DECIMAL(holder), sizeof(DECIMAL));
      V_VT(holder) = keep;
      break;
    }
    default:
      in.bytes(&V_UI8(holder), sizeof(ULONGLONG));
  }
}

void decodeVariant(Input& in, VARIANT* out, Storage& storage, int depth);

// Lower bounds at the edges of LONG, where index arithmetic overflows.
const LONG kEdgeBounds[] = {2147483647, 2147483646, 2147483645, -2147483647 - 1, -2147483647, -1};

// A SAFEARRAY of 0 to 3 dimensions with bounds anywhere in LONG's range.
SAFEARRAY* decodeArray(Input& in, VARTYPE elementType, Storage& storage, int depth) {
  UINT dims = 1 + in.byte() % 3;
  SAFEARRAYBOUND bounds[3];
  ULONG total = 1;
  for (UINT d = 0; d < dims; ++d) {
    bounds[d].cElements = in.byte() % 5;
    uint8_t boundKind = in.byte();
    if (boundKind < 160)
      bounds[d].lLbound = (LONG)(boundKind % 4);
    else if (boundKind < 208)
      bounds[d].lLbound = kEdgeBounds[boundKind % (sizeof kEdgeBounds / sizeof(LONG))];
    else
      bounds[d].lLbound = in.value<LONG>();
    total *= bounds[d].cElements;
  }
  if (total > kMaxElements) bounds[0].cElements = 1;
  SAFEARRAY* array = SafeArrayCreate(elementType, dims, bounds);
  if (array == nullptr) return nullptr;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return array;
  ULONG count = 1;
  for (UINT d = 0; d < dims; ++d) count *= bounds[d].cElements;
  ULONG size = SafeArrayGetElemsize(array);
  for (ULONG i = 0; i < count; ++i) {
    void* element = static_cast<char*>(data) + (size_t)i * size;
    if (elementType == VT_VARIANT) {
      decodeVariant(in, static_cast<VARIANT*>(element), storage, depth + 1);
    } else {
      VARIANT scalar;
      VariantInit(&scalar);
      decodeScalarValue(in, elementType, &scalar);
      if (elementType == VT_DECIMAL)
        std::memcpy(element, &V_DECIMAL(&scalar), size);
      else
        std::memcpy(element, &V_UI8(&scalar), size);
    }
  }
  SafeArrayUnaccessData(array);
  return array;
}

// One VARIANT that out then owns (by-reference targets belong to storage).
void decodeVariant(Input& in, VARIANT* out, Storage& storage, int depth) {
  VariantInit(out);
  uint8_t shape = in.byte();
  uint8_t kind = in.byte();
  VARTYPE base = kScalarTypes[kind % kScalarTypeCount];
  if (shape >= 250) {
    // Any type word at all, to reach the converters' refusals.
    V_VT(out) = in.value<VARTYPE>();
    in.bytes(&V_UI8(out), sizeof(ULONGLONG));
    if (V_VT(out) & (VT_BYREF | VT_ARRAY) || (V_VT(out) & VT_TYPEMASK) == VT_BSTR ||
        (V_VT(out) & VT_TYPEMASK) == VT_DISPATCH || (V_VT(out) & VT_TYPEMASK) == VT_UNKNOWN ||
        (V_VT(out) & VT_TYPEMASK) == VT_RECORD)
      V_VT(out) = VT_EMPTY;  // a pointer made of noise is no client's data
    return;
  }
  bool nested = depth < kMaxDepth;
  bool isArray = nested && shape % 4 == 1;
  bool byReference = nested && shape % 3 == 2;
  if (isArray && shape % 2 == 0) base = VT_VARIANT;
  if (byReference && !isArray && shape % 5 == 0) base = VT_VARIANT;
  if (base == VT_EMPTY || base == VT_NULL) isArray = false;
  if (isArray && (base == VT_DISPATCH || base == VT_UNKNOWN || base == VT_HRESULT)) base = VT_VARIANT;
  VARTYPE type = isArray ? (VARTYPE)(VT_ARRAY | base) : base;

  if (byReference && base != VT_EMPTY && base != VT_NULL) {
    Target* target = storage.add(type);
    if (type == VT_VARIANT) {
      decodeVariant(in, &target->slot, storage, depth + 1);
    } else if (isArray) {
      *static_cast<SAFEARRAY**>(target->address()) = decodeArray(in, base, storage, depth);
    } else {
      // A DECIMAL fills the whole slot, as it fills a VARIANT.
      decodeScalarValue(in, base, &target->slot);
    }
    V_VT(out) = (VARTYPE)(VT_BYREF | type);
    V_BYREF(out) = target->address();
    return;
  }
  if (isArray) {
    SAFEARRAY* array = decodeArray(in, base, storage, depth);
    if (array == nullptr) return;
    V_VT(out) = type;
    V_ARRAY(out) = array;
    return;
  }
  V_VT(out) = base;
  decodeScalarValue(in, base, out);
}

// VARIANT to R, and the R value back to a VARIANT, as an argument and then a
// result travel; R errors (values that cannot cross) are expected. A holder
// (a VARIANT R has no form for) must go back as exactly the type it holds.
void roundTrip(VARIANT* source) {
  runTrapped([&] {
    SEXP value = Rf_protect(R_convertDCOMObjectToR(source));
    VARIANT back;
    VariantInit(&back);
    guardUnwind([&] { R_convertRObjectToDCOM(value, &back); }, [&] { VariantClear(&back); });
    VARIANT* held = holderVariant(value);
    if (held != nullptr && V_VT(held) != VT_EMPTY && V_VT(&back) != V_VT(held)) {
      std::fprintf(stderr, "fuzz: a holder of type %d went back as type %d\n", V_VT(held),
                   V_VT(&back));
      std::abort();
    }
    VariantClear(&back);
    Rf_unprotect(1);
  });
}

void convertBothWays(Input& in) {
  Storage storage;
  VARIANT source;
  decodeVariant(in, &source, storage, 0);
  roundTrip(&source);
  VariantClear(&source);
}

// A chain of one-element VARIANT arrays, up to some thousands deep: nesting
// no client means, which must fail as an error and not take the stack.
void convertDeepNesting(Input& in) {
  int depth = 1 + in.byte() * 20;
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_R8;
  V_R8(&value) = 1;
  for (int i = 0; i < depth; ++i) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, &value, sizeof value);  // the array takes the value over
    SafeArrayUnaccessData(array);
    V_VT(&value) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&value) = array;
  }
  roundTrip(&value);
  VariantClear(&value);
}

const DISPID kMemberIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, DISPID_PROPERTYPUT, DISPID_NEWENUM, 1000};
const DISPID kNamedIds[] = {DISPID_PROPERTYPUT, 0, 1, 2, -1, 7};

void invokeOn(IDispatch* disp, Input& in, int depth, bool lies = false);

// Walks an enumerator as a For Each does, and as a careless client may:
// fetches of several at once, skips past the end, resets and clones.
void walkEnumerator(IUnknown* unknown, Input& in) {
  IEnumVARIANT* items = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, (void**)&items)) || items == nullptr) return;
  for (int step = 0, steps = in.byte() % 8; step < steps; ++step) {
    uint8_t op = in.byte();
    switch (op % 4) {
      case 0: {
        VARIANT fetched[4];
        ULONG wanted = op / 4 % 5, got = 0;
        for (VARIANT& v : fetched) VariantInit(&v);
        items->Next(wanted, fetched, op & 0x80 ? &got : nullptr);
        for (VARIANT& v : fetched) VariantClear(&v);
        break;
      }
      case 1:
        items->Skip(op / 4 % 6);
        break;
      case 2:
        items->Reset();
        break;
      default: {
        IEnumVARIANT* clone = nullptr;
        if (SUCCEEDED(items->Clone(&clone)) && clone != nullptr) {
          walkEnumerator(clone, in);
          clone->Release();
        }
      }
    }
  }
  items->Release();
}

// What a call answered, used as a client goes on to use it: an object is
// called in turn, or enumerated.
void useResult(VARIANT* result, Input& in, int depth) {
  VARTYPE vt = V_VT(result);
  if ((vt != VT_DISPATCH && vt != VT_UNKNOWN) || V_UNKNOWN(result) == nullptr) return;
  uint8_t use = in.byte();
  if (use % 3 == 0) {
    walkEnumerator(V_UNKNOWN(result), in);
  } else if (use % 3 == 1 && depth < 2) {
    IDispatch* disp = nullptr;
    if (SUCCEEDED(V_UNKNOWN(result)->QueryInterface(IID_IDispatch, (void**)&disp)) && disp != nullptr) {
      invokeOn(disp, in, depth + 1);
      disp->Release();
    }
  }
}

// The ways a careless client's DISPPARAMS lie, each of which a server of
// ours must refuse before reading anything: arrays missing where the counts
// say there are elements, no DISPPARAMS at all, more named identifiers than
// arguments (the named array is as long as it says; the arguments are not),
// and a put whose first named identifier is not DISPID_PROPERTYPUT.
enum class Lie { none, nullArgs, nullNamed, nullParams, namedPastArgs, putNamedWrongly };

Lie decodeLie(Input& in, UINT argCount, UINT namedCount) {
  uint8_t pick = in.byte();
  if (pick < 160) return Lie::none;
  switch (pick % 5) {
    case 0:
      return argCount > 0 ? Lie::nullArgs : Lie::none;
    case 1:
      return namedCount > 0 ? Lie::nullNamed : Lie::none;
    case 2:
      return Lie::nullParams;
    case 3:
      return Lie::namedPastArgs;
    default:
      return argCount > 0 ? Lie::putNamedWrongly : Lie::none;
  }
}

// Invoke on disp; `lies` lets the DISPPARAMS lie, and then the server must
// answer with a failure and leave the result as it was.
void invokeOn(IDispatch* disp, Input& in, int depth, bool lies) {
  uint8_t memberPick = in.byte();
  DISPID member = memberPick < 240 ? kMemberIds[memberPick % (sizeof kMemberIds / sizeof(DISPID))]
                                   : in.value<DISPID>();
  WORD flags = in.byte() & 0x0F;
  UINT argCount = in.byte() % 6;
  UINT namedCount = argCount == 0 ? 0 : in.byte() % (argCount + 1);
  Storage storage;
  std::vector<VARIANT> args(argCount);
  for (VARIANT& arg : args) decodeVariant(in, &arg, storage, 0);
  std::vector<DISPID> named(namedCount);
  for (DISPID& id : named) id = kNamedIds[in.byte() % (sizeof kNamedIds / sizeof(DISPID))];
  // A put as clients make it: the new value first, named DISPID_PROPERTYPUT.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && argCount > 0 && in.byte() < 192)
    named.assign(1, DISPID_PROPERTYPUT);
  Lie lie = lies ? decodeLie(in, argCount, (UINT)named.size()) : Lie::none;
  if (lie == Lie::namedPastArgs) named.resize(argCount + 1 + in.byte() % 3, DISPID_PROPERTYPUT);
  if (lie == Lie::putNamedWrongly) {
    flags |= DISPATCH_PROPERTYPUT;
    named.assign(1 + in.byte() % argCount, 0);
  }
  DISPPARAMS params = {lie == Lie::nullArgs ? nullptr : args.data(),
                       lie == Lie::nullNamed ? nullptr : named.data(), argCount, (UINT)named.size()};
  uint8_t outputs = in.byte();
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep;
  std::memset(&excep, 0, sizeof excep);
  UINT argErr = 0;
  HRESULT hr = disp->Invoke(member, IID_NULL, 0, flags, lie == Lie::nullParams ? nullptr : &params,
                            outputs & 1 ? &result : nullptr, outputs & 2 ? &excep : nullptr,
                            outputs & 4 ? &argErr : nullptr);
  if (lie != Lie::none && (SUCCEEDED(hr) || V_VT(&result) != VT_EMPTY)) {
    std::fprintf(stderr, "fuzz: lying DISPPARAMS (kind %d) answered 0x%08x\n", (int)lie,
                 (unsigned)hr);
    std::abort();
  }
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  for (VARIANT& arg : args) VariantClear(&arg);
  useResult(&result, in, depth);
  VariantClear(&result);
}

void invokeServer(Input& in) {
  if (servers.empty()) return;
  invokeOn(servers[in.byte() % servers.size()], in, 0, true);
}

// IUnknown and the type information half of IDispatch, with interface IDs
// the servers have and have not.
void queryServer(Input& in) {
  if (servers.empty()) return;
  IDispatch* disp = servers[in.byte() % servers.size()];
  IID iid;
  const IID* known[] = {&IID_IUnknown, &IID_IDispatch, &IID_IEnumVARIANT, &IID_ISupportErrorInfo,
                        &IID_IErrorInfo};
  uint8_t pick = in.byte();
  if (pick < 5 * 40)
    iid = *known[pick % 5];
  else
    in.bytes(&iid, sizeof iid);
  IUnknown* got = nullptr;
  if (SUCCEEDED(disp->QueryInterface(iid, (void**)&got)) && got != nullptr) got->Release();
  UINT infoCount = 0;
  disp->GetTypeInfoCount(in.byte() & 1 ? &infoCount : nullptr);
  ITypeInfo* info = nullptr;
  if (SUCCEEDED(disp->GetTypeInfo(in.byte(), 0, &info)) && info != nullptr) info->Release();
}

// A lookup, sometimes with the name or identifier array missing, which a
// server of ours must refuse.
void lookUpNames(Input& in) {
  if (servers.empty()) return;
  IDispatch* disp = servers[in.byte() % servers.size()];
  UINT count = in.byte() % 4;
  std::vector<BSTR> names(count);
  for (BSTR& name : names) name = decodeName(in);
  std::vector<DISPID> ids(count + 1);
  uint8_t missing = in.byte();
  bool noNames = missing >= 224, noIds = missing >= 192 && missing < 224;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, noNames ? nullptr : names.data(), count, 0,
                                   noIds ? nullptr : ids.data());
  if ((noNames || noIds) && SUCCEEDED(hr)) {
    std::fprintf(stderr, "fuzz: GetIDsOfNames without its arrays answered 0x%08x\n", (unsigned)hr);
    std::abort();
  }
  for (BSTR name : names) SysFreeString(name);
}

// A sink of the fuzzer's own: it answers each event with a status the input
// chose, and may disconnect a connection (its own or another) while the
// event is delivered.
class FuzzSink final : public IDispatch {
 public:
  FuzzSink(HRESULT answer, bool answersDispatch, DWORD unadvises)
      : m_answer(answer), m_answersDispatch(answersDispatch), m_unadvises(unadvises) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) {
    bool yes = IsEqualIID(iid, IID_IUnknown) || (m_answersDispatch && IsEqualIID(iid, IID_IDispatch));
    *ppv = yes ? static_cast<IDispatch*>(this) : nullptr;
    if (yes) AddRef();
    return yes ? S_OK : E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() { return (ULONG)++m_count; }
  STDMETHOD_(ULONG, Release)() {
    LONG left = --m_count;
    if (left == 0) delete this;
    return (ULONG)left;
  }
  STDMETHOD(GetTypeInfoCount)(UINT* n) {
    *n = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    if (m_unadvises != 0 && eventPoint != nullptr) eventPoint->Unadvise(m_unadvises);
    return m_answer;
  }

 private:
  ~FuzzSink() = default;
  HRESULT m_answer;
  bool m_answersDispatch;
  DWORD m_unadvises;
  LONG m_count = 1;
};

const HRESULT kSinkAnswers[] = {S_OK, E_FAIL, DISP_E_EXCEPTION, CO_E_OBJNOTCONNECTED, RPC_E_DISCONNECTED,
                                DISP_E_MEMBERNOTFOUND};

// The sinks connected now, each with a count for the caller.
std::vector<CONNECTDATA> connectedSinks() {
  std::vector<CONNECTDATA> sinks;
  IEnumConnections* walker = nullptr;
  if (FAILED(eventPoint->EnumConnections(&walker)) || walker == nullptr) return sinks;
  CONNECTDATA got[4];
  ULONG fetched = 0;
  while (SUCCEEDED(walker->Next(4, got, &fetched)) && fetched > 0)
    sinks.insert(sinks.end(), got, got + fetched);
  walker->Release();
  return sinks;
}

// A few steps on the events' connection point; whatever the input
// connected is disconnected at the end, so that the R client's connection
// is the one that stays.
void exerciseEvents(Input& in) {
  if (eventPoint == nullptr) return;
  std::vector<DWORD> added;
  for (int step = 0, steps = 1 + in.byte() % 6; step < steps; ++step) {
    uint8_t op = in.byte();
    switch (op % 5) {
      case 0: {
        IUnknown* sink = nullptr;
        uint8_t kind = in.byte();
        DWORD target = added.empty() || kind & 0x80 ? (DWORD)in.byte() : added[kind % added.size()];
        if (target == listeningCookie) target = 0;
        if (kind % 3 == 0 && !servers.empty()) {
          sink = servers[in.byte() % servers.size()];
          sink->AddRef();
        } else if (kind % 3 == 1) {
          sink = new FuzzSink(kSinkAnswers[in.byte() % (sizeof kSinkAnswers / sizeof(HRESULT))], kind & 0x40,
                              kind & 0x20 ? target : 0);
        }
        DWORD cookie = 0;
        if (SUCCEEDED(eventPoint->Advise(sink, in.byte() & 1 ? &cookie : nullptr))) added.push_back(cookie);
        if (sink != nullptr) sink->Release();
        break;
      }
      case 1: {
        DWORD cookie = added.empty() || op & 0x80 ? in.value<DWORD>() : added[in.byte() % added.size()];
        if (cookie != listeningCookie) eventPoint->Unadvise(cookie);
        break;
      }
      case 2:
        invokeOn(eventSource, in, 1);
        break;
      case 3: {
        std::vector<CONNECTDATA> sinks = connectedSinks();
        if (!sinks.empty()) {
          IDispatch* sink = nullptr;
          if (SUCCEEDED(sinks[in.byte() % sinks.size()].pUnk->QueryInterface(IID_IDispatch, (void**)&sink)) &&
              sink != nullptr) {
            invokeOn(sink, in, 1);
            sink->Release();
          }
        }
        for (CONNECTDATA& connection : sinks) connection.pUnk->Release();
        break;
      }
      default: {
        IEnumConnections* walker = nullptr;
        if (FAILED(eventPoint->EnumConnections(&walker)) || walker == nullptr) break;
        CONNECTDATA got[3];
        ULONG fetched = 0;
        ULONG wanted = in.byte() % 4;
        if (SUCCEEDED(walker->Next(wanted, got, op & 0x40 ? &fetched : nullptr)))
          for (ULONG i = 0; i < (op & 0x40 ? fetched : (wanted == 1 ? 1 : 0)); ++i) got[i].pUnk->Release();
        walker->Skip(in.byte() % 4);
        IEnumConnections* clone = nullptr;
        if (SUCCEEDED(walker->Clone(&clone)) && clone != nullptr) clone->Release();
        walker->Reset();
        walker->Release();
      }
    }
  }
  for (DWORD cookie : added) eventPoint->Unadvise(cookie);
}

// The package's client on a foreign object that lies: R code in servers.R
// (fuzzForeign) picks what it does; R errors are expected.
void useForeignObject(Input& in) {
  if (liars.empty()) return;
  SEXP list = Rf_findVar(Rf_install("fuzzLiars"), R_GlobalEnv);
  SEXP obj = VECTOR_ELT(list, in.byte() % Rf_xlength(list));
  SEXP call = Rf_protect(Rf_lang4(Rf_install("fuzzForeign"), obj, Rf_ScalarInteger(in.byte()),
                                  Rf_ScalarInteger(in.byte() % 14)));
  int failed = 0;
  R_tryEval(call, R_GlobalEnv, &failed);
  Rf_unprotect(1);
}

// The package's readers of type information (comTypeInfo(), its events,
// comConnect()) on a foreign object whose ITypeInfo answers as the rest of
// the input chooses (servers.R, fuzzLyingTypes).
void readLyingTypes(Input& in) {
  uint8_t reader = in.byte();
  std::vector<uint8_t> answers;
  while (!in.done() && answers.size() < 16) answers.push_back(in.byte());
  SEXP bytes = Rf_protect(Rf_allocVector(RAWSXP, (R_xlen_t)answers.size()));
  if (!answers.empty()) std::memcpy(RAW(bytes), answers.data(), answers.size());
  SEXP call = Rf_protect(Rf_lang3(Rf_install("fuzzLyingTypes"), bytes, Rf_ScalarInteger(reader)));
  int failed = 0;
  R_tryEval(call, R_GlobalEnv, &failed);
  Rf_unprotect(2);
}

// ---- the script-host wire ---------------------------------------------------

SEXP rawMessage(uint8_t kind, const std::vector<uint8_t>& body) {
  SEXP message = Rf_allocVector(RAWSXP, (R_xlen_t)body.size() + 1);
  RAW(message)[0] = kind;
  if (!body.empty()) std::memcpy(RAW(message) + 1, body.data(), body.size());
  return message;
}

// One message from the host, of any kind, decoded as the harness decodes
// it: requests are served, output lines read; R errors (malformed lines)
// are expected.
void serveWireMessage(uint8_t kind, const std::vector<uint8_t>& body) {
  SEXP bridge = Rf_findVar(Rf_install("fuzzBridge"), R_GlobalEnv);
  SEXP message = Rf_protect(rawMessage(kind, body));
  runTrapped([&] {
    if (kind == hostwire::kNames || kind == hostwire::kInvoke || kind == hostwire::kRelease)
      R_hostBridgeServe(bridge, message);
    else
      R_hostBridgeMessage(message);
  });
  Rf_unprotect(1);
  // A release message may have let an export go.
  SEXP exportAll = Rf_protect(Rf_lang1(Rf_install("fuzzExport")));
  int failed = 0;
  R_tryEval(exportAll, R_GlobalEnv, &failed);
  Rf_unprotect(1);
}

void wireMessage(Input& in) {
  static const uint8_t kinds[] = {hostwire::kNames, hostwire::kInvoke, hostwire::kRelease,
                                  hostwire::kOutput, hostwire::kHello, hostwire::kDone};
  uint8_t kind = kinds[in.byte() % (sizeof kinds / sizeof kinds[0])];
  std::vector<uint8_t> body;
  while (!in.done()) body.push_back(in.byte());
  serveWireMessage(kind, body);
}

void appendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  appendU16(out, (uint16_t)v);
  appendU16(out, (uint16_t)(v >> 16));
}

// A call whose argument nests far deeper than any script's: chains of
// references or arrays of one VARIANT, some thousand levels, which the
// decoder must refuse without taking the stack.
void deepWireMessage(Input& in) {
  int levels = 1 + in.byte() * 5;
  bool arrays = in.byte() & 1;
  std::vector<uint8_t> body;
  appendU32(body, 1);  // the first server exported
  appendU32(body, 1);  // its member 1
  appendU16(body, DISPATCH_METHOD);
  body.push_back(1);  // a result is wanted
  appendU32(body, 1);  // one argument
  appendU32(body, 0);  // none named
  for (int i = 0; i < levels; ++i) {
    if (arrays) {
      appendU16(body, VT_ARRAY | VT_VARIANT);
      appendU16(body, 1);  // one dimension
      appendU32(body, 0);  // from 0
      appendU32(body, 1);  // of one element
    } else {
      appendU16(body, VT_BYREF | VT_VARIANT);
    }
  }
  appendU16(body, VT_I4);
  appendU32(body, 5);
  serveWireMessage(hostwire::kInvoke, body);
}

bool sameCounts(const PlatformLiveCounts& a, const PlatformLiveCounts& b) {
  return a.bstrs == b.bstrs && a.safeArrays == b.safeArrays && a.heapBlocks == b.heapBlocks;
}

// The counts once R has collected all it can. A finalizer that a collection
// runs (a reference's last release, which ends a server and lets go of the R
// values it kept) leaves garbage that only the next collection frees: collect
// until the counts stand still.
bool liveCountsNow(PlatformLiveCounts* counts) {
  R_gc();
  if (!platformLiveCounts(counts)) return false;
  for (int pass = 0; pass < 8; ++pass) {
    PlatformLiveCounts before = *counts;
    R_gc();
    platformLiveCounts(counts);
    if (sameCounts(before, *counts)) break;
  }
  return true;
}

void checkNoLeaks() {
  PlatformLiveCounts now;
  liveCountsNow(&now);
  if (!sameCounts(now, baseline)) {
    std::fprintf(stderr,
                 "fuzz: live counts grew after %ld inputs: BSTRs %ld -> %ld, SAFEARRAYs %ld -> %ld, "
                 "heap blocks %ld -> %ld\n",
                 runs, baseline.bstrs, now.bstrs, baseline.safeArrays, now.safeArrays,
                 baseline.heapBlocks, now.heapBlocks);
    std::abort();
  }
}

void evaluateOrDie(const char* code) {
  ParseStatus status;
  SEXP text = Rf_protect(Rf_mkString(code));
  SEXP exprs = Rf_protect(R_ParseVector(text, -1, &status, R_NilValue));
  if (status != PARSE_OK) {
    std::fprintf(stderr, "fuzz: cannot parse the set-up code\n");
    std::exit(2);
  }
  for (R_xlen_t i = 0; i < Rf_xlength(exprs); ++i) {
    int failed = 0;
    R_tryEval(VECTOR_ELT(exprs, i), R_GlobalEnv, &failed);
    if (failed) {
      std::fprintf(stderr, "fuzz: the set-up code failed\n");
      std::exit(2);
    }
  }
  Rf_unprotect(2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* lib = std::getenv("QUILL_FUZZ_LIB");
  const char* fixture = std::getenv("QUILL_FUZZ_SERVERS");
  if (lib == nullptr || fixture == nullptr) {
    std::fprintf(stderr, "fuzz: set QUILL_FUZZ_LIB and QUILL_FUZZ_SERVERS (make fuzz does)\n");
    std::exit(2);
  }
  R_SignalHandlers = 0;  // the sanitizers and libFuzzer own the signals
  const char* argv[] = {"R", "--vanilla", "--silent", "--no-save"};
  Rf_initEmbeddedR(4, const_cast<char**>(argv));
  std::string setup = std::string("suppressPackageStartupMessages(library(QuillServer, lib.loc = '") +
                      lib + "')); source('" + fixture + "')";
  evaluateOrDie(setup.c_str());
  SEXP dispatch = Rf_findVar(Rf_install("fuzzDispatch"), R_GlobalEnv);
  for (R_xlen_t i = 0; i < Rf_xlength(dispatch); ++i)
    servers.push_back(static_cast<IDispatch*>(derefRIDispatch(VECTOR_ELT(dispatch, i))));
  eventSource = static_cast<IDispatch*>(derefRIDispatch(Rf_findVar(Rf_install("fuzzEventSource"), R_GlobalEnv)));
  IProvideClassInfo2* provider = nullptr;
  IConnectionPointContainer* container = nullptr;
  GUID events = GUID_NULL;
  if (SUCCEEDED(eventSource->QueryInterface(IID_IProvideClassInfo2, (void**)&provider)) &&
      SUCCEEDED(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)) &&
      SUCCEEDED(eventSource->QueryInterface(IID_IConnectionPointContainer, (void**)&container)))
    container->FindConnectionPoint(events, &eventPoint);
  if (provider != nullptr) provider->Release();
  if (container != nullptr) container->Release();
  std::vector<CONNECTDATA> listening = eventPoint == nullptr ? std::vector<CONNECTDATA>() : connectedSinks();
  if (listening.size() != 1) {
    std::fprintf(stderr, "fuzz: the events' server has no connection point with the R client's sink\n");
    std::exit(2);
  }
  listeningCookie = listening[0].dwCookie;
  listening[0].pUnk->Release();
  SEXP lying = Rf_findVar(Rf_install("fuzzLiars"), R_GlobalEnv);
  for (R_xlen_t i = 0; i < Rf_xlength(lying); ++i)
    liars.push_back(static_cast<IDispatch*>(derefRIDispatch(VECTOR_ELT(lying, i))));
  liveCountsNow(&baseline);
  std::atexit(checkNoLeaks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t mode = in.byte();
  if (mode == 255)
    convertDeepNesting(in);
  else if (mode >= 240)
    deepWireMessage(in);
  else if (mode >= 224)
    wireMessage(in);
  else if (mode >= 208)
    useForeignObject(in);
  else if (mode >= 200)
    readLyingTypes(in);
  else if (mode % 8 < 3)
    convertBothWays(in);
  else if (mode % 8 < 6)
    invokeServer(in);
  else if (mode % 8 == 6)
    lookUpNames(in);
  else if (mode & 0x80)
    exerciseEvents(in);
  else
    queryServer(in);
  if (++runs % kLeakCheckEvery == 0) checkNoLeaks();
  return 0;
}
