// A small client of the Windows test server, for what the script engines
// cannot do:
//
//   testClient active    finds the published object through the running
//                        object table (GetActiveObject, as a macro's
//                        GetObject(, ProgID) does) and calls it
//   testClient wait      waits until the published object is there
//   testClient stop      tells a server that serves until told to stop
//   testClient ended PID holds process PID (prints "watching" once it
//                        does, so that run.sh lets the process go only then)
//                        and waits up to 60 seconds for it to end; holding
//                        it first keeps a reused process number from
//                        passing for it
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillTestClass.h"

namespace {

// Calls member `name` with the given arguments (first first); prints what
// it answers.
void call(IDispatch* object, const wchar_t* name, VARIANT* arguments, UINT count) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT status = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  VARIANT reversed[2], result;
  for (UINT i = 0; i < count; ++i) reversed[i] = arguments[count - 1 - i];
  DISPPARAMS params = {reversed, nullptr, count, 0};
  VariantInit(&result);
  if (SUCCEEDED(status))
    status = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                            &result, nullptr, nullptr);
  if (SUCCEEDED(status)) status = VariantChangeType(&result, &result, 0, VT_BSTR);
  if (SUCCEEDED(status))
    std::printf("%ls: %ls\n", name, result.bstrVal);
  else
    std::printf("%ls failed: 0x%08lX\n", name, (unsigned long)status);
  VariantClear(&result);
}

IDispatch* activeObject() {
  CLSID clsid;
  HRESULT status = CLSIDFromProgID(kTestProgId, &clsid);
  IUnknown* unknown = nullptr;
  if (SUCCEEDED(status)) status = GetActiveObject(clsid, nullptr, &unknown);
  IDispatch* object = nullptr;
  if (SUCCEEDED(status)) {
    status = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
    unknown->Release();
  }
  return SUCCEEDED(status) ? object : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  if (mode == "stop") {
    HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kTestStopEvent);
    if (stop == nullptr) return 1;
    SetEvent(stop);
    CloseHandle(stop);
    return 0;
  }
  if (mode == "ended" && argc > 2) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)std::strtoul(argv[2], nullptr, 10));
    if (process == nullptr) {
      std::printf("no such process\n");
      return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    std::printf("%s\n", ended ? "ended" : "still running");
    return ended ? 0 : 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDispatch* object = activeObject();
  if (mode == "wait") {
    for (int i = 0; i < 100 && object == nullptr; ++i) {
      Sleep(100);
      object = activeObject();
    }
    if (object != nullptr) object->Release();
    CoUninitialize();
    return object != nullptr ? 0 : 1;
  }
  if (object == nullptr) {
    std::printf("GetActiveObject found nothing\n");
    CoUninitialize();
    return 1;
  }
  VARIANT arguments[2];
  arguments[0].vt = VT_I4;
  arguments[0].lVal = 20;
  arguments[1].vt = VT_I4;
  arguments[1].lVal = 22;
  call(object, L"Name", nullptr, 0);
  call(object, L"Add", arguments, 2);
  object->Release();
  CoUninitialize();
  return 0;
}
