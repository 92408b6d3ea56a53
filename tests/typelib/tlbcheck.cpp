// The type library check, run under wine: writes the type library of a
// description R made (the harness's wire form) with the package's own
// builder through the platform's writer, or takes a file written
// elsewhere (by R on Linux, through our layer's writer), loads the file
// with LoadTypeLibEx, and prints everything the loaded library says.
//
//   tlbcheck.exe DESCRIPTION OUTPUT.tlb
//   tlbcheck.exe --read LIBRARY.tlb
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "create/typeLibraryBuilder.h"
#include "testsupport/typeWire.h"

namespace {

std::string narrow(const wchar_t* text, UINT n) {
  std::string out;
  for (UINT i = 0; i < n; ++i) out += text[i] < 0x80 ? (char)text[i] : '?';
  return out;
}

// Takes ownership: the string is freed here, so a caller must not touch it afterwards. A null BSTR
// prints as "<null>", which keeps it apart from an empty string.
std::string taken(BSTR text) {
  std::string out = text == nullptr ? "<null>" : narrow(text, SysStringLen(text));
  SysFreeString(text);
  return out;
}

std::string guidText(const GUID& guid) {
  // The braced form has 38 characters, and the 39th place holds the terminator, which narrow() is
  // told to leave out.
  wchar_t text[39];
  StringFromGUID2(guid, text, 39);
  return narrow(text, 38);
}

bool readFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  // An int, because a char could not tell the byte 0xFF from EOF.
  int c;
  while ((c = fgetc(file)) != EOF) bytes->push_back((uint8_t)c);
  fclose(file);
  return true;
}

const char* kindName(TYPEKIND kind) {
  switch (kind) {
    case TKIND_DISPATCH: return "dispatch";
    case TKIND_COCLASS: return "coclass";
    case TKIND_INTERFACE: return "interface";
    default: return "other";
  }
}

const char* invokeName(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_FUNC: return "method";
    case INVOKE_PROPERTYGET: return "get";
    case INVOKE_PROPERTYPUT: return "put";
    case INVOKE_PROPERTYPUTREF: return "putref";
  }
  return "?";
}

void printFunction(ITypeInfo* info, UINT index) {
  FUNCDESC* desc = nullptr;
  if (FAILED(info->GetFuncDesc(index, &desc))) {
    printf("  function %u: GetFuncDesc failed\n", index);
    return;
  }
  BSTR names[64] = {};
  UINT got = 0;
  info->GetNames(desc->memid, names, 64, &got);
  std::string name = got > 0 ? taken(names[0]) : "?";
  std::string params;
  // names[0] is the member itself, so the parameters start at 1 and the comma only from 2: names
  // {Add, a, b} give "a,b".
  for (UINT i = 1; i < got; ++i) params += (i > 1 ? "," : "") + taken(names[i]);
  std::string optional;
  // One digit for each parameter in cParams, whatever number of names came back: three parameters
  // with only the last optional give "001".
  for (SHORT i = 0; i < desc->cParams; ++i)
    optional += (desc->lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FOPT) ? "1" : "0";
  BSTR doc = nullptr;
  info->GetDocumentation(desc->memid, nullptr, &doc, nullptr, nullptr);
  printf("  member %s id=%ld kind=%s cParams=%d cParamsOpt=%d params=%s optional=%s result=%d doc=%s\n",
         name.c_str(), (long)desc->memid, invokeName(desc->invkind), desc->cParams, desc->cParamsOpt,
         params.c_str(), optional.c_str(), desc->elemdescFunc.tdesc.vt, taken(doc).c_str());
  // The description belongs to the type info and goes back through it, after the last read of its
  // fields.
  info->ReleaseFuncDesc(desc);
}

void printType(ITypeLib* library, UINT index) {
  ITypeInfo* info = nullptr;
  if (FAILED(library->GetTypeInfo(index, &info))) {
    printf("type %u: GetTypeInfo failed\n", index);
    return;
  }
  BSTR name = nullptr, doc = nullptr;
  info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  printf("type %s kind=%s guid=%s functions=%u implemented=%u doc=%s\n", taken(name).c_str(),
         kindName(attr->typekind), guidText(attr->guid).c_str(), attr->cFuncs, attr->cImplTypes,
         taken(doc).c_str());
  // A base that cannot be resolved leaves baseName null, so its line still appears, with "<null>"
  // as the name.
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE href = 0;
    INT flags = 0;
    ITypeInfo* base = nullptr;
    BSTR baseName = nullptr;
    // Two steps: the index gives a reference handle, and the handle gives the type info of the
    // base, which may lie in another library.
    if (SUCCEEDED(info->GetRefTypeOfImplType(i, &href)) && SUCCEEDED(info->GetRefTypeInfo(href, &base))) {
      base->GetDocumentation(MEMBERID_NIL, &baseName, nullptr, nullptr, nullptr);
      base->Release();
    }
    // The flags are a sum of bits: 1 marks the default interface and 2 a source, so a default
    // event interface prints 3.
    info->GetImplTypeFlags(i, &flags);
    printf("  implements %s flags=%d\n", taken(baseName).c_str(), flags);
  }
  for (UINT i = 0; i < attr->cFuncs; ++i) printFunction(info, i);
  // Both loops above read their counts from attr, so it is released only now, and before the type
  // info that handed it out.
  info->ReleaseTypeAttr(attr);
  info->Release();
}

// Writes the library of the description in the file at descriptionPath.
int writeLibrary(const char* descriptionPath, const std::wstring& output) {
  std::vector<uint8_t> bytes;
  TypeDescription description;
  if (!readFile(descriptionPath, &bytes)) return 3;
  hostwire::Reader in(bytes.data(), bytes.size());
  // Bytes left over after a readable description also count as an error.
  if (!hostwire::readDescription(in, &description) || !in.atEnd()) {
    fprintf(stderr, "tlbcheck: not a description\n");
    return 3;
  }
  const char* step = "";
  HRESULT hr = writeTypeLibrary(description, output.c_str(), &step);
  if (FAILED(hr)) {
    printf("write failed: %s 0x%08lX\n", step, (unsigned long)hr);
    return 5;
  }
  return 0;
}

int printLibrary(const std::wstring& path) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the file without registering the library, so a run leaves the registry as
  // it was.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) {
    printf("LoadTypeLibEx failed 0x%08lX\n", (unsigned long)hr);
    return 6;
  }
  TLIBATTR* attr = nullptr;
  library->GetLibAttr(&attr);
  BSTR name = nullptr;
  // Index -1 asks for the library's own name instead of that of one of its types.
  library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  printf("library %s guid=%s version=%u.%u types=%u\n", taken(name).c_str(), guidText(attr->guid).c_str(),
         attr->wMajorVerNum, attr->wMinorVerNum, library->GetTypeInfoCount());
  library->ReleaseTLibAttr(attr);
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) printType(library, i);
  library->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: tlbcheck.exe DESCRIPTION OUTPUT.tlb | tlbcheck.exe --read LIBRARY.tlb\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) return 4;
  std::wstring library(argv[2], argv[2] + strlen(argv[2]));
  bool readOnly = strcmp(argv[1], "--read") == 0;
  int status = readOnly ? 0 : writeLibrary(argv[1], library);
  // A library just written is loaded back from its file, so both modes print through the same
  // path. The exit status is 2 for wrong usage, 3 for a bad description, 4 when COM does not
  // start, 5 for a failed write and 6 for a failed load; a type or member that cannot be read only
  // prints a line and leaves it 0.
  if (status == 0) status = printLibrary(library);
  CoUninitialize();
  return status;
}
