// Prints a translation unit that the real platform headers must accept: one
// static_assert per row of our HRESULT name table, so a code that differs from
// the platform's definition of its name fails to compile.
#include <cstdio>

int main() {
  std::puts("#include <windows.h>");
  std::puts("#include <winerror.h>");
#define HR_ROW(code, name) \
  std::printf("static_assert(%s == (HRESULT)%sL, \"%s\");\n", #name, #code, #name);
#include "base/hrNameTable.h"
#undef HR_ROW
  return 0;
}
