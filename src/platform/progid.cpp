// Class identifiers from their braced text and from ProgIDs, and ProgIDs
// from class identifiers, through the classes view of the registry.
#include <string>

#include "platform/class_objects_api.h"
#include "platform/registry_api.h"

namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[*pos].
bool readHex(LPCOLESTR text, size_t* pos, int digits, unsigned long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = hexValue(text[*pos]);
    if (d < 0) return false;
    *value = (*value << 4) | (unsigned long)d;
    ++*pos;
  }
  return true;
}

bool expect(LPCOLESTR text, size_t* pos, char16_t c) {
  if (text[*pos] != c) return false;
  ++*pos;
  return true;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, in either letter case, and nothing after.
bool parseBraced(LPCOLESTR text, GUID* guid) {
  size_t pos = 0;
  unsigned long v;
  if (!expect(text, &pos, u'{') || !readHex(text, &pos, 8, &v)) return false;
  guid->Data1 = (DWORD)v;
  if (!expect(text, &pos, u'-') || !readHex(text, &pos, 4, &v)) return false;
  guid->Data2 = (WORD)v;
  if (!expect(text, &pos, u'-') || !readHex(text, &pos, 4, &v)) return false;
  guid->Data3 = (WORD)v;
  if (!expect(text, &pos, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !expect(text, &pos, u'-')) return false;
    if (!readHex(text, &pos, 2, &v)) return false;
    guid->Data4[i] = (BYTE)v;
  }
  return expect(text, &pos, u'}') && text[pos] == 0;
}

// The default value (a string) of the classes-view key at path; false when
// the key or its value is missing or is not a string.
bool defaultString(const std::u16string& path, std::u16string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != (LSTATUS)ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  bool ok = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == (LSTATUS)ERROR_SUCCESS &&
            type == REG_SZ;
  if (ok) {
    std::u16string buffer(size / sizeof(OLECHAR) + 1, u'\0');
    ok = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(&buffer[0]), &size) ==
         (LSTATUS)ERROR_SUCCESS;
    if (ok) *text = std::u16string(buffer.c_str());
  }
  RegCloseKey(key);
  return ok;
}

// A ProgID names one key: a backslash would reach other keys of the view.
bool isKeyName(LPCOLESTR name) {
  if (*name == 0) return false;
  for (LPCOLESTR p = name; *p != 0; ++p)
    if (*p == u'\\') return false;
  return true;
}

}  // namespace

HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::u16string text;
  if (!isKeyName(lpszProgID) || !defaultString(std::u16string(lpszProgID) + u"\\CLSID", &text))
    return CO_E_CLASSSTRING;
  GUID found;
  if (!parseBraced(text.c_str(), &found)) return CO_E_CLASSSTRING;
  *lpclsid = found;
  return S_OK;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  if (lpsz[0] == u'{') {
    GUID found;
    if (!parseBraced(lpsz, &found)) return CO_E_CLASSSTRING;
    *pclsid = found;
    return S_OK;
  }
  // Anything else is taken for a ProgID.
  return SUCCEEDED(CLSIDFromProgID(lpsz, pclsid)) ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT WINAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  OLECHAR braced[39];
  StringFromGUID2(clsid, braced, 39);
  std::u16string progid;
  if (!defaultString(u"CLSID\\" + std::u16string(braced) + u"\\ProgID", &progid)) return REGDB_E_CLASSNOTREG;
  size_t bytes = (progid.size() + 1) * sizeof(OLECHAR);
  *lplpszProgID = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (*lplpszProgID == nullptr) return E_OUTOFMEMORY;
  std::copy(progid.c_str(), progid.c_str() + progid.size() + 1, *lplpszProgID);
  return S_OK;
}
