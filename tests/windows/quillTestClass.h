// The class the Windows test server serves and its clients ask for.
#ifndef QUILL_TEST_CLASS_H
#define QUILL_TEST_CLASS_H

#include <windows.h>

const wchar_t kTestProgId[] = L"Quill.WineServer";
const wchar_t kTestClsidText[] = L"{5A1E0201-1234-5678-9ABC-DEF012345678}";
const CLSID kTestClsid = {0x5A1E0201, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
// Set by a client to end a server that serves until told.
const wchar_t kTestStopEvent[] = L"Local\\QuillTestServerStop";

#endif
