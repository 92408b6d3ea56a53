// A Windows server of one class, Quill.WineServer, built from the library's
// creation code (src/create/, src/server/serverProcess.cpp) with a C++ maker
// of objects where R's factory would be: it registers the class as
// registerServer() does and serves it to clients in other processes.
//
//   testServer register LOG   writes the class's keys, LocalServer32 naming
//                             this program (to log into LOG when started)
//   testServer unregister     deletes them
//   testServer serve LOG      registers the class object and a running
//                             object, serves until a client says stop
//   (started by COM)          testServer launched LOG /Automation -Embedding:
//                             serves until the last client lets go
//
// LOG receives a line for each step, for run.sh to compare.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "create/classKeys.h"
#include "create/classObject.h"
#include "create/classRegistration.h"
#include "create/messageLoop.h"
#include "platform/com_object.h"
#include "quillTestClass.h"
#include "server/serverProcess.h"

namespace {

FILE* logFile = nullptr;

void logLine(const char* format, ...) {
  if (logFile == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(logFile, format, arguments);
  va_end(arguments);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

// An object of the class: Add(a, b), Sheet(name) (another object, whose
// Name is name), Fail(code) (an error with that number), ProcessId. Its
// clients in other processes hold the server process through its
// IExternalConnection, as the library's server objects do.
class Calculator final : public ComObject<IDispatch> {
 public:
  explicit Calculator(const std::wstring& name) : m_name(name) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const wchar_t* const members[] = {L"Add", L"Sheet", L"Fail", L"ProcessId", L"Name"};
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (DISPID id = 0; id < 5; ++id)
      if (_wcsicmp(names[0], members[id]) == 0) ids[0] = id + 1;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT*) override {
    VARIANT answer;
    VariantInit(&answer);
    switch (id) {
      case 1: {  // Add(a, b): the arguments arrive last first
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        if (params->cArgs != 2 || FAILED(VariantChangeType(&a, &params->rgvarg[1], 0, VT_I4)) ||
            FAILED(VariantChangeType(&b, &params->rgvarg[0], 0, VT_I4)))
          return DISP_E_TYPEMISMATCH;
        answer.vt = VT_I4;
        answer.lVal = a.lVal + b.lVal;
        break;
      }
      case 2: {  // Sheet(name)
        VARIANT name;
        VariantInit(&name);
        if (params->cArgs != 1 || FAILED(VariantChangeType(&name, &params->rgvarg[0], 0, VT_BSTR)))
          return DISP_E_TYPEMISMATCH;
        answer.vt = VT_DISPATCH;
        answer.pdispVal = new Calculator(name.bstrVal);
        VariantClear(&name);
        logLine("made sheet %ls", answer.pdispVal != nullptr ? L"object" : L"none");
        break;
      }
      case 3: {  // Fail(code)
        VARIANT code;
        VariantInit(&code);
        if (params->cArgs != 1 || FAILED(VariantChangeType(&code, &params->rgvarg[0], 0, VT_I4)))
          return DISP_E_TYPEMISMATCH;
        if (exception != nullptr) {
          std::memset(exception, 0, sizeof *exception);
          exception->scode = code.lVal;
          exception->bstrSource = SysAllocString(kTestProgId);
          exception->bstrDescription = SysAllocString(L"failed on purpose");
        }
        return DISP_E_EXCEPTION;
      }
      case 4:  // ProcessId
        answer.vt = VT_I4;
        answer.lVal = (LONG)GetCurrentProcessId();
        break;
      case 5:  // Name
        answer.vt = VT_BSTR;
        answer.bstrVal = SysAllocString(m_name.c_str());
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result != nullptr)
      *result = answer;
    else
      VariantClear(&answer);
    return S_OK;
  }

 private:
  ~Calculator() override = default;
  // COM's stubs find the object's connections by this interface.
  IUnknown* answerAlso(REFIID iid) override {
    return iid == IID_IExternalConnection ? static_cast<IExternalConnection*>(&m_connections) : nullptr;
  }

  std::wstring m_name;
  ExternalConnections m_connections{this};
};

class CalculatorMaker final : public InstanceMaker {
 public:
  HRESULT makeInstance(REFIID iid, void** ppv) override {
    Calculator* made = new Calculator(L"calculator");
    HRESULT status = made->QueryInterface(iid, ppv);
    made->Release();
    logLine("created an object: %s", SUCCEEDED(status) ? "yes" : "no");
    return status;
  }
};

std::wstring thisProgram() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
  return wide;
}

// Where clients look: the user's classes, as registerServer() writes them;
// under Wine also HKEY_CLASSES_ROOT's machine classes, the only ones Wine
// reads where the platform merges the user's in (tests/native:
// ProgIdTest.AProgIdOfTheUserAloneResolves).
bool underWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const ClassesRoot kMachineView = {HKEY_CLASSES_ROOT, L""};

int registerKeys(const char* log) {
  ClassKeys keys{kTestProgId, kTestClsidText, L"Quill's class under Wine",
                 L"\"" + thisProgram() + L"\" launched \"" + widen(log) + L"\" /Automation"};
  LSTATUS status = writeClassKeys(keys);
  if (status == ERROR_SUCCESS && underWine()) status = writeClassKeys(keys, kMachineView);
  logLine("keys written: %ld", (long)status);
  return status == ERROR_SUCCESS ? 0 : 1;
}

int unregisterKeys() {
  std::pair<LSTATUS, LSTATUS> deleted = deleteClassKeys(kTestProgId, kTestClsidText);
  if (underWine()) deleteClassKeys(kTestProgId, kTestClsidText, kMachineView);
  OleText value;
  bool left = readClassesValue(kTestProgId, &value) ||
              readClassesValue(std::wstring(L"CLSID\\") + kTestClsidText, &value);
  logLine("keys deleted: %ld %ld, left: %s", (long)deleted.first, (long)deleted.second, left ? "yes" : "no");
  return left ? 1 : 0;
}

HANDLE stopEvent = nullptr;

bool stopAsked() { return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

bool lastClientGone() { return serverProcess::finished(); }

int serve(bool startedByCom) {
  serverProcess::begin(startedByCom);
  logLine("started by COM: %s", startedByCom ? "yes" : "no");
  HRESULT status = enterApartment();
  if (FAILED(status)) {
    logLine("apartment: 0x%08lX", (unsigned long)status);
    return 1;
  }
  ClassObject* classObject = new ClassObject(std::unique_ptr<InstanceMaker>(new CalculatorMaker));
  DWORD classCookie = 0, activeCookie = 0;
  status = registerClass(kTestClsid, classObject, &classCookie);
  logLine("class registered: 0x%08lX", (unsigned long)status);
  Calculator* published = nullptr;
  if (!startedByCom) {
    published = new Calculator(L"published");
    logLine("object published: 0x%08lX",
            (unsigned long)publishActiveObject(published, kTestClsid, &activeCookie));
  }
  resumeClasses();
  if (startedByCom) {
    serveUntil(lastClientGone, 60000);
    logLine("last client gone: %s", serverProcess::finished() ? "yes" : "no");
  } else {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, kTestStopEvent);
    std::printf("ready\n");
    std::fflush(stdout);
    serveUntil(stopAsked, 60000);
    logLine("stop asked: %s", stopAsked() ? "yes" : "no");
    revokeActiveObject(activeCookie);
    published->Release();
  }
  logLine("class revoked: 0x%08lX", (unsigned long)revokeClass(classCookie));
  classObject->Release();
  CoUninitialize();
  logLine("apartment left");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (argc > 2) logFile = std::fopen(argv[2], "a");
  bool startedByCom = false;
  for (int i = 2; i < argc; ++i) startedByCom = startedByCom || isLaunchSwitch(argv[i]);
  if (mode == "register") return registerKeys(argc > 2 ? argv[2] : "");
  if (mode == "unregister") return unregisterKeys();
  if (mode == "serve" || mode == "launched") return serve(startedByCom);
  return 2;
}
