#include "script.h"

#include <activscp.h>

#include <cstdio>

#include "channel.h"
#include "events.h"
#include "platform/com_object.h"
#include "proxy.h"

QUILL_COM_INTERFACE(IActiveScriptSite, IUnknown)

namespace {

// IActiveScriptParse's identifier as published (the 64-bit form), which the
// cross compiler's uuid library lacks.
const IID kIActiveScriptParse = {
    0xc7ef7658, 0xe1ee, 0x480e, {0x97, 0xea, 0xd5, 0x2c, 0xb4, 0xd7, 0x6d, 0x17}};

// Pads to eight digits: E_FAIL gives 0x80004005, ten characters and a null, which fits the buffer
// of 16.
std::wstring hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", (unsigned long)hr);
  return text;
}

// The text Echo prints for one argument.
std::wstring echoText(VARIANT* arg) {
  VARIANT value;
  VariantInit(&value);
  // Follows references and makes a copy, so the conversion below can't change the script's own
  // variable.
  if (FAILED(VariantCopyInd(&value, arg))) return L"<unreadable>";
  std::wstring text;
  // Empty and Null are handled before the conversion, which would turn Empty into an empty string
  // and refuse Null.
  if (V_VT(&value) == VT_EMPTY) {
    text = L"Empty";
  } else if (V_VT(&value) == VT_NULL) {
    text = L"Null";
  } else if (SUCCEEDED(VariantChangeType(&value, &value, VARIANT_ALPHABOOL, VT_BSTR))) {
    // VARIANT_ALPHABOOL makes a boolean print as a word, not as -1 or 0.
    text.assign(V_BSTR(&value), SysStringLen(V_BSTR(&value)));
  } else {
    // A value with no text form shows its type number: an array of variants is 0x2000 + 12 = 8204
    // and prints as <8204>.
    text = L"<" + std::to_wstring(V_VT(&value)) + L">";
  }
  VariantClear(&value);
  return text;
}

// `host`: Echo(...) prints its arguments, separated by spaces, as a line;
// ConnectObject obj, "prefix_" and DisconnectObject obj are WSH's.
class HostObject final : public ComStatic<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID,
                                          DISPID* ids) override {
    static const wchar_t* const members[] = {L"Echo", L"ConnectObject", L"DisconnectObject"};
    for (UINT i = 0; i < n; ++i) ids[i] = DISPID_UNKNOWN;
    for (DISPID m = 0; n >= 1 && m < 3; ++m)
      if (_wcsicmp(names[0], members[m]) == 0) ids[0] = m + 1;
    return ids[0] != DISPID_UNKNOWN && n == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result != nullptr) VariantInit(result);
    if (id == 2 || id == 3) {
      UINT wanted = id == 2 ? 2 : 1;
      if (params == nullptr || params->cArgs != wanted) return DISP_E_BADPARAMCOUNT;
      return id == 2 ? events::connect(&params->rgvarg[1], &params->rgvarg[0])
                     : events::disconnect(&params->rgvarg[0]);
    }
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    std::wstring line;
    for (UINT i = params->cArgs; i-- > 0;) {
      line += echoText(&params->rgvarg[i]);
      if (i > 0) line += L" ";
    }
    channel::output(line);
    return S_OK;
  }
};

// One instance serves all runs. It holds no state, and its fixed counts mean that no Release
// destroys it.
HostObject hostObject;

// On the stack of runScript, which outlives the engine.
class Site final : public ComStatic<IActiveScriptSite> {
 public:
  explicit Site(uint32_t serverId) : serverId(serverId) {}

  bool reportedError = false;

  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item,
                                        ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    if (!(mask & SCRIPTINFO_IUNKNOWN)) return mask & SCRIPTINFO_ITYPEINFO ? TYPE_E_ELEMENTNOTFOUND : S_OK;
    if (_wcsicmp(name, L"server") == 0) {
      *item = static_cast<IDispatch*>(Proxy::forId(serverId));
      return S_OK;
    }
    if (_wcsicmp(name, L"host") == 0) {
      *item = &hostObject;
      return S_OK;
    }
    *item = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    reportedError = true;
    EXCEPINFO info = {};
    error->GetExceptionInfo(&info);
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    HRESULT code = info.scode != 0 ? info.scode : (HRESULT)info.wCode;
    std::wstring text = L"script error " + hex(code) + L" line " + std::to_wstring(line + 1) +
                        L": " +
                        (info.bstrDescription != nullptr ? info.bstrDescription : L"");
    channel::output(text);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

 private:
  uint32_t serverId;
};

// A step that failed without the engine reporting a script error.
void reportFailure(const Site& site, const wchar_t* step, HRESULT hr) {
  if (FAILED(hr) && !site.reportedError) channel::output(L"host: " + std::wstring(step) +
                                                         L" failed " + hex(hr));
}

}  // namespace

void runScript(const std::wstring& language, uint32_t serverId, const std::wstring& script) {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(language.c_str(), &clsid);
  if (FAILED(hr)) {
    channel::output(L"host: no engine " + language + L" " + hex(hr));
    return;
  }
  IActiveScript* engine = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                        reinterpret_cast<void**>(&engine));
  if (FAILED(hr)) {
    channel::output(L"host: cannot start " + language + L" " + hex(hr));
    return;
  }
  IActiveScriptParse* parser = nullptr;
  // The engine's references don't keep the site alive, so it has to stay in scope until the engine
  // is closed and released below.
  Site site(serverId);
  hr = engine->QueryInterface(kIActiveScriptParse, reinterpret_cast<void**>(&parser));
  // Each step runs only if the earlier ones succeeded, so hr keeps the first failure for the
  // report in the else branch. InitNew has to precede ParseScriptText.
  if (SUCCEEDED(hr)) hr = parser->InitNew();
  if (SUCCEEDED(hr)) hr = engine->SetScriptSite(&site);
  if (SUCCEEDED(hr)) hr = engine->AddNamedItem(L"server", SCRIPTITEM_ISVISIBLE);
  if (SUCCEEDED(hr)) hr = engine->AddNamedItem(L"host", SCRIPTITEM_ISVISIBLE);
  if (SUCCEEDED(hr)) {
    EXCEPINFO excep = {};
    hr = parser->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                 SCRIPTTEXT_ISVISIBLE, nullptr, &excep);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    reportFailure(site, L"ParseScriptText", hr);
    if (SUCCEEDED(hr)) {
      // Set before the state changes, because connecting runs the script's top-level code, and an
      // event fired during that already needs the engine.
      events::setEngine(engine);
      hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
      reportFailure(site, L"SetScriptState", hr);
    }
  } else {
    reportFailure(site, L"setting up the engine", hr);
  }
  // The script's connections end with it, as a script host ends them.
  events::disconnectAll();
  events::setEngine(nullptr);
  // Makes the engine let go of the site and the named items. It is reached after a failed setup as
  // well, so each engine that was created gets closed.
  engine->Close();
  if (parser != nullptr) parser->Release();
  engine->Release();
}
