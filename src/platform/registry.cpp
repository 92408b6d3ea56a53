// The per-user registry store: a tree of keys, each with named values, kept
// in memory for the life of the process. Key and value names compare
// without regard to letter case and keep the case they were created with.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/live_counts.h"
#include "platform/registry_api.h"

namespace {

// Case folding of names: ASCII and the Latin-1 letters, which is all the
// names the layer's users write (ProgIDs are ASCII).
std::u16string folded(const std::u16string& name) {
  std::u16string out = name;
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c = (char16_t)(c - 32);
  }
  return out;
}

struct Value {
  DWORD type;
  std::vector<BYTE> data;
};

struct Key {
  std::u16string name;
  bool deleted = false;
  std::map<std::u16string, std::shared_ptr<Key>> children;  // by folded name
  std::map<std::u16string, Value> values;                    // by folded name
};

// An open key: what every HKEY the store hands out points to.
struct OpenKey : HKEY__ {
  std::shared_ptr<Key> key;
  REGSAM access;
};

struct Store {
  std::mutex lock;
  std::shared_ptr<Key> currentUser = std::make_shared<Key>();
  std::shared_ptr<Key> classes;
  std::set<HKEY> open;

  Store() {
    auto software = child(currentUser, u"Software", true);
    classes = child(software, u"Classes", true);
  }

  static std::shared_ptr<Key> child(const std::shared_ptr<Key>& parent, const std::u16string& name,
                                    bool create, bool* created = nullptr) {
    auto found = parent->children.find(folded(name));
    if (found != parent->children.end()) return found->second;
    if (!create) return nullptr;
    auto made = std::make_shared<Key>();
    made->name = name;
    parent->children[folded(name)] = made;
    if (created != nullptr) *created = true;
    return made;
  }
};

Store& store() {
  static Store* instance = new Store();  // never destroyed: handles may outlive static teardown
  return *instance;
}

// The key and access behind a handle; false for a handle the store did not
// hand out (or has closed).
bool resolve(Store& s, HKEY hKey, std::shared_ptr<Key>* key, REGSAM* access) {
  if (hKey == HKEY_CURRENT_USER) {
    *key = s.currentUser;
  } else if (hKey == HKEY_CLASSES_ROOT) {
    *key = s.classes;
  } else if (hKey != nullptr && s.open.count(hKey) != 0) {
    *key = static_cast<OpenKey*>(hKey)->key;
    *access = static_cast<OpenKey*>(hKey)->access;
    return true;
  } else {
    return false;
  }
  *access = KEY_ALL_ACCESS;
  return true;
}

// The live key behind a handle: ERROR_INVALID_HANDLE for a handle the store
// did not hand out, ERROR_KEY_DELETED for a key deleted since it was opened.
LSTATUS usableKey(Store& s, HKEY hKey, std::shared_ptr<Key>* key, REGSAM* access) {
  if (!resolve(s, hKey, key, access)) return (LSTATUS)ERROR_INVALID_HANDLE;
  if ((*key)->deleted) return (LSTATUS)ERROR_KEY_DELETED;
  return (LSTATUS)ERROR_SUCCESS;
}

// Splits a subkey path at its backslashes; false when a component is empty
// (a path beginning with, ending with or doubling a backslash).
bool splitPath(LPCWSTR path, std::vector<std::u16string>* parts) {
  if (path == nullptr || *path == 0) return true;
  std::u16string part;
  for (const char16_t* p = path;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (part.empty()) return false;
      parts->push_back(part);
      part.clear();
      if (*p == 0) return true;
    } else {
      part += *p;
    }
  }
}

HKEY openHandle(Store& s, const std::shared_ptr<Key>& key, REGSAM access) {
  OpenKey* handle = new OpenKey();
  handle->key = key;
  handle->access = access;
  s.open.insert(handle);
  return handle;
}

std::u16string valueKey(LPCWSTR name) { return folded(name == nullptr ? u"" : std::u16string(name)); }

void markDeleted(const std::shared_ptr<Key>& key) {
  key->deleted = true;
  for (auto& entry : key->children) markDeleted(entry.second);
  key->children.clear();
  key->values.clear();
}

bool holds(const std::shared_ptr<Key>& tree, const std::shared_ptr<Key>& key) {
  if (tree == key) return true;
  for (auto& entry : tree->children)
    if (holds(entry.second, key)) return true;
  return false;
}

// Finds (or, with create, makes) the key at path below start.
LSTATUS walk(const std::shared_ptr<Key>& start, LPCWSTR path, bool create, std::shared_ptr<Key>* result,
             bool* created) {
  std::vector<std::u16string> parts;
  if (!splitPath(path, &parts)) return (LSTATUS)ERROR_BAD_PATHNAME;
  std::shared_ptr<Key> key = start;
  for (const std::u16string& part : parts) {
    key = Store::child(key, part, create, created);
    if (key == nullptr) return (LSTATUS)ERROR_FILE_NOT_FOUND;
  }
  *result = key;
  return (LSTATUS)ERROR_SUCCESS;
}

// Runs use(store, key, access) under the store's lock for an open key
// handle, or answers why the handle cannot be used.
template <class Use>
LSTATUS withKey(HKEY hKey, Use&& use) {
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Key> key;
  REGSAM access;
  LSTATUS usable = usableKey(s, hKey, &key, &access);
  if (usable != (LSTATUS)ERROR_SUCCESS) return usable;
  return use(s, key, access);
}

}  // namespace

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return (LSTATUS)ERROR_INVALID_PARAMETER;
  return withKey(hKey, [&](Store& s, const std::shared_ptr<Key>& parent, REGSAM access) {
    std::shared_ptr<Key> key;
    bool created = false;
    // Looking first tells whether the caller needs the right to create.
    LSTATUS status = walk(parent, lpSubKey, false, &key, &created);
    if (status == (LSTATUS)ERROR_FILE_NOT_FOUND) {
      if ((access & KEY_CREATE_SUB_KEY) == 0) return (LSTATUS)ERROR_ACCESS_DENIED;
      status = walk(parent, lpSubKey, true, &key, &created);
    }
    if (status != (LSTATUS)ERROR_SUCCESS) return status;
    *phkResult = openHandle(s, key, samDesired);
    if (lpdwDisposition != nullptr)
      *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return (LSTATUS)ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return (LSTATUS)ERROR_INVALID_PARAMETER;
  return withKey(hKey, [&](Store& s, const std::shared_ptr<Key>& parent, REGSAM) {
    std::shared_ptr<Key> key;
    bool created = false;
    LSTATUS status = walk(parent, lpSubKey, false, &key, &created);
    if (status != (LSTATUS)ERROR_SUCCESS) return status;
    *phkResult = openHandle(s, key, samDesired);
    return (LSTATUS)ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return (LSTATUS)ERROR_INVALID_PARAMETER;
  return withKey(hKey, [&](Store&, const std::shared_ptr<Key>& key, REGSAM access) {
    if ((access & KEY_SET_VALUE) == 0) return (LSTATUS)ERROR_ACCESS_DENIED;
    Value& value = key->values[valueKey(lpValueName)];
    value.type = dwType;
    value.data.assign(lpData, lpData + cbData);
    return (LSTATUS)ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  if (lpData != nullptr && lpcbData == nullptr) return (LSTATUS)ERROR_INVALID_PARAMETER;
  return withKey(hKey, [&](Store&, const std::shared_ptr<Key>& key, REGSAM access) {
    if ((access & KEY_QUERY_VALUE) == 0) return (LSTATUS)ERROR_ACCESS_DENIED;
    auto found = key->values.find(valueKey(lpValueName));
    if (found == key->values.end()) return (LSTATUS)ERROR_FILE_NOT_FOUND;
    const Value& value = found->second;
    if (lpType != nullptr) *lpType = value.type;
    DWORD size = (DWORD)value.data.size();
    if (lpcbData == nullptr) return (LSTATUS)ERROR_SUCCESS;
    if (lpData != nullptr && *lpcbData < size) {
      *lpcbData = size;
      return (LSTATUS)ERROR_MORE_DATA;
    }
    if (lpData != nullptr) std::copy(value.data.begin(), value.data.end(), lpData);
    *lpcbData = size;
    return (LSTATUS)ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return withKey(hKey, [&](Store& s, const std::shared_ptr<Key>& start, REGSAM) {
    std::vector<std::u16string> parts;
    if (!splitPath(lpSubKey, &parts)) return (LSTATUS)ERROR_BAD_PATHNAME;
    if (parts.empty()) {
      // No subkey: the key's own subkeys and values go, the key stays.
      for (auto& entry : start->children) markDeleted(entry.second);
      start->children.clear();
      start->values.clear();
      return (LSTATUS)ERROR_SUCCESS;
    }
    std::shared_ptr<Key> parent = start;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      parent = Store::child(parent, parts[i], false);
      if (parent == nullptr) return (LSTATUS)ERROR_FILE_NOT_FOUND;
    }
    auto found = parent->children.find(folded(parts.back()));
    if (found == parent->children.end()) return (LSTATUS)ERROR_FILE_NOT_FOUND;
    // The classes view (and the keys above it) are not the caller's to delete.
    if (holds(found->second, s.classes)) return (LSTATUS)ERROR_ACCESS_DENIED;
    markDeleted(found->second);
    parent->children.erase(found);
    return (LSTATUS)ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) return (LSTATUS)ERROR_SUCCESS;
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  if (hKey == nullptr || s.open.erase(hKey) == 0) return (LSTATUS)ERROR_INVALID_HANDLE;
  delete static_cast<OpenKey*>(hKey);
  return (LSTATUS)ERROR_SUCCESS;
}

namespace quill_platform {

long openRegistryKeys() {
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  return (long)s.open.size();
}

}  // namespace quill_platform
