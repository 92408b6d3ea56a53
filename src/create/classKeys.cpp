#include "create/classKeys.h"

const ClassesRoot kUserClasses = {HKEY_CURRENT_USER, OLESTR("Software\\Classes\\")};

LSTATUS writeClassesValue(const OleText& path, const OleText& text, const ClassesRoot& where) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(where.root, (where.path + path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_WRITE, nullptr, &key, nullptr);
  if (status != (LSTATUS)ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          (DWORD)((text.size() + 1) * sizeof(OLECHAR)));
  RegCloseKey(key);
  return status;
}

LSTATUS deleteClassesTree(const OleText& path, const ClassesRoot& where) {
  return RegDeleteTreeW(where.root, (where.path + path).c_str());
}

LSTATUS writeClassKeys(const ClassKeys& keys, const ClassesRoot& where) {
  const OleText classKey = OLESTR("CLSID\\") + keys.clsid;
  const std::pair<OleText, const OleText*> values[] = {
      {keys.progid, &keys.description},
      {keys.progid + OLESTR("\\CLSID"), &keys.clsid},
      {classKey, &keys.description},
      {classKey + OLESTR("\\ProgID"), &keys.progid},
  };
  for (const auto& value : values) {
    LSTATUS status = writeClassesValue(value.first, *value.second, where);
    if (status != (LSTATUS)ERROR_SUCCESS) return status;
  }
  const OleText launcher = classKey + OLESTR("\\LocalServer32");
  if (!keys.localServer.empty()) return writeClassesValue(launcher, keys.localServer, where);
  LSTATUS status = deleteClassesTree(launcher, where);
  return status == (LSTATUS)ERROR_FILE_NOT_FOUND ? (LSTATUS)ERROR_SUCCESS : status;
}

std::pair<LSTATUS, LSTATUS> deleteClassKeys(const OleText& progid, const OleText& clsid,
                                            const ClassesRoot& where) {
  return {deleteClassesTree(progid, where), deleteClassesTree(OLESTR("CLSID\\") + clsid, where)};
}

bool readClassesValue(const OleText& path, OleText* value, const ClassesRoot& where) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(where.root, (where.path + path).c_str(), 0, KEY_QUERY_VALUE, &key) != (LSTATUS)ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  bool found = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == (LSTATUS)ERROR_SUCCESS &&
               type == REG_SZ;
  if (found) {
    OleText text(size / sizeof(OLECHAR) + 1, OLESTR('\0'));
    found = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(&text[0]), &size) ==
            (LSTATUS)ERROR_SUCCESS;
    if (found) *value = OleText(text.c_str());
  }
  RegCloseKey(key);
  return found;
}
