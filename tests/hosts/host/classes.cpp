#include "classes.h"

#include <string>

#include "channel.h"
#include "platform/com_object.h"
#include "proxy.h"

using hostwire::Reader;
using hostwire::Writer;

namespace {

// Copies by SysStringLen, so embedded null characters survive, and frees the BSTR the reader
// handed over. A null BSTR becomes an empty string.
std::wstring readString(Reader& in) {
  BSTR text = in.bstr();
  std::wstring value = text != nullptr ? std::wstring(text, SysStringLen(text)) : L"";
  SysFreeString(text);
  return value;
}

// Hands a failure's description to the client as error information, as a
// class object of another process does.
void publishDescription(const std::wstring& progid, const std::wstring& description) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetSource(const_cast<LPOLESTR>(progid.c_str()));
  create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    // SetErrorInfo takes a reference of its own on the error object, so both local ones are
    // released afterwards.
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
}

class ForwardingFactory final : public ComObject<IClassFactory> {
 public:
  explicit ForwardingFactory(std::wstring progid) : progid(std::move(progid)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Writer message;
    message.u8(hostwire::kCreate);
    message.string(progid.c_str(), (uint32_t)progid.size());
    std::vector<uint8_t> reply = channel::request(message, hostwire::kCreateReply);
    Reader in(reply.data() + 1, reply.size() - 1);
    // Status, id and description are read for a failure too, so that atEnd can tell a reply of the
    // wrong length.
    HRESULT hr = (HRESULT)in.u32();
    uint32_t id = in.u32();
    std::wstring description = readString(in);
    // A success has to name an object: S_OK with kNullObject counts as malformed, while a failure
    // may carry that id.
    if (in.failed || !in.atEnd() || (SUCCEEDED(hr) && id == hostwire::kNullObject)) {
      channel::output(L"host: malformed creation reply from R");
      return E_UNEXPECTED;
    }
    if (FAILED(hr)) {
      publishDescription(progid, description);
      return hr;
    }
    // The proxy's own count goes once the asked interface holds one; a
    // refused interface lets R's object go at once.
    Proxy* proxy = Proxy::forId(id);
    hr = proxy->QueryInterface(iid, out);
    proxy->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&locks);
    else
      InterlockedDecrement(&locks);
    return S_OK;
  }

 private:
  std::wstring progid;
  LONG locks = 0;
};

// What it takes to undo one registration: the cookie for ole32 and the two key paths for the
// registry. clsid is kept for answerRevoke, which tries to get the class again.
struct Registered {
  std::wstring progid;
  CLSID clsid;
  std::wstring clsidKey;  // CLSID\{...}
  DWORD cookie;
};

// Holds classes whose keys and class object both went in. registerClass cleans up after its own
// failures, so no partial entry gets here.
std::vector<Registered> registered;

// A key of HKEY_CLASSES_ROOT with its default value.
LONG writeKey(const std::wstring& path, const std::wstring& value) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // The size is in bytes and includes the terminating null: a value of 3 characters gives (3 + 1)
  // * 2 = 8.
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          (DWORD)((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status;
}

bool keyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Deleting the trees takes the subkeys along, so the ProgID's CLSID key and the class's ProgID key
// go with their parents. A missing key yields a status that is ignored, which lets registerClass
// call this whichever of its writes failed.
void deleteKeys(const std::wstring& progid, const std::wstring& clsidKey) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progid.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey.c_str());
}

// The keys R's registerServer() writes for the current user, here where
// the engines look; then the class object. The first failing step's status.
HRESULT registerClass(const std::wstring& progid, const std::wstring& clsidText,
                      const std::wstring& description) {
  CLSID clsid;
  // Parsed first, so that a malformed identifier is refused before the registry is touched.
  HRESULT hr = CLSIDFromString(clsidText.c_str(), &clsid);
  if (FAILED(hr)) return hr;
  std::wstring clsidKey = L"CLSID\\" + clsidText;
  LONG status = writeKey(progid, description);
  if (status == ERROR_SUCCESS) status = writeKey(progid + L"\\CLSID", clsidText);
  if (status == ERROR_SUCCESS) status = writeKey(clsidKey, description);
  if (status == ERROR_SUCCESS) status = writeKey(clsidKey + L"\\ProgID", progid);
  if (status != ERROR_SUCCESS) {
    deleteKeys(progid, clsidKey);
    return HRESULT_FROM_WIN32(status);
  }
  ForwardingFactory* factory = new ForwardingFactory(progid);
  DWORD cookie = 0;
  // REGCLS_MULTIPLEUSE lets one class object serve repeated creations; a single-use one would
  // leave the table after its first client.
  hr = CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  // On success the class table holds its own count by now; after a failed registration this
  // release destroys the factory.
  factory->Release();
  if (FAILED(hr)) {
    deleteKeys(progid, clsidKey);
    return hr;
  }
  registered.push_back({progid, clsid, clsidKey, cookie});
  return S_OK;
}

// A client's view of what the revocation left: ProgID keys still present,
// and classes whose class object can still be had. Both should be none,
// even while an engine keeps a class object it got (the engines never
// release the one they create from).
void answerRevoke(const std::vector<Registered>& revoked) {
  uint32_t keysLeft = 0, reachable = 0;
  for (const Registered& entry : revoked) {
    // The two keys are counted apart, so one class adds 0, 1 or 2.
    keysLeft += (uint32_t)keyExists(entry.progid) + (uint32_t)keyExists(entry.clsidKey);
    IClassFactory* factory = nullptr;
    if (SUCCEEDED(CoGetClassObject(entry.clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)))) {
      ++reachable;
      factory->Release();
    }
  }
  Writer reply;
  reply.u8(hostwire::kRevokeReply);
  reply.u32(keysLeft);
  reply.u32(reachable);
  channel::send(reply);
}

}  // namespace

namespace classes {

// The list is emptied after the walk, so a second call finds nothing to do. main can therefore
// call this at its end whether or not R asked for a revocation before.
void revokeAll() {
  for (const Registered& entry : registered) {
    CoRevokeClassObject(entry.cookie);
    deleteKeys(entry.progid, entry.clsidKey);
  }
  registered.clear();
}

bool serve(const std::vector<uint8_t>& message) {
  Reader in(message.data() + 1, message.size() - 1);
  if (message[0] == hostwire::kRevoke) {
    // Copied first, because revokeAll empties the list and answerRevoke has to know what was in
    // it.
    std::vector<Registered> revoked = registered;
    revokeAll();
    answerRevoke(revoked);
    return true;
  }
  if (message[0] != hostwire::kClasses) return false;
  uint32_t n = in.u32();
  std::vector<HRESULT> statuses;
  // The loop ends after the first entry that can't be read, and that entry still gets a status.
  // With n = 3 and the second entry cut short, the reply holds two statuses, the last being
  // E_UNEXPECTED.
  while (statuses.size() < n && !in.failed) {
    std::wstring progid = readString(in);
    std::wstring clsid = readString(in);
    std::wstring description = readString(in);
    statuses.push_back(in.failed ? E_UNEXPECTED : registerClass(progid, clsid, description));
  }
  Writer reply;
  reply.u8(hostwire::kClassesReply);
  reply.u32((uint32_t)statuses.size());
  for (HRESULT hr : statuses) reply.u32((uint32_t)hr);
  channel::send(reply);
  return true;
}

}  // namespace classes
