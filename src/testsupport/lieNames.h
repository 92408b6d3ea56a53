// The lie a test object is asked to tell, by its name: the one lookup of
// every table of lies.
#ifndef QUILL_LIENAMES_H
#define QUILL_LIENAMES_H

#include <cstddef>
#include <cstring>
#include <utility>

template <class Lie, std::size_t N>
bool lieNamed(const char* name, const std::pair<const char*, Lie> (&lies)[N], Lie* lie) {
  for (const auto& row : lies)
    if (std::strcmp(row.first, name) == 0) {
      *lie = row.second;
      return true;
    }
  return false;
}

#endif
