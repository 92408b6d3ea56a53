// A table of registrations identified by cookies, shared by the class object
// table and the running object table. Not part of the platform's interface.
#ifndef QUILL_PLATFORM_COOKIE_TABLE_H
#define QUILL_PLATFORM_COOKIE_TABLE_H

#include <mutex>
#include <vector>

#include "platform/base_types.h"

namespace quill_platform {

// Entry has a DWORD `cookie`; entries stay in registration order.
template <class Entry>
struct CookieTable {
  std::mutex lock;
  std::vector<Entry> entries;
  DWORD nextCookie = 1;

  // Stores entry under a new cookie (never 0) and returns the cookie. The
  // caller holds `lock`.
  DWORD add(Entry entry) {
    entry.cookie = nextCookie++;
    if (nextCookie == 0) nextCookie = 1;
    entries.push_back(entry);
    return entry.cookie;
  }

  // Removes the entry of `cookie` into *removed; false when there is none.
  bool take(DWORD cookie, Entry* removed) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->cookie != cookie) continue;
      *removed = *it;
      entries.erase(it);
      return true;
    }
    return false;
  }

  long size() {
    std::lock_guard<std::mutex> guard(lock);
    return (long)entries.size();
  }
};

}  // namespace quill_platform

#endif
