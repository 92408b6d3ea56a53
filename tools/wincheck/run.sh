#!/bin/sh
# Proves the Linux platform layer and the library sources against the real
# Windows headers of the mingw-w64 cross compiler:
#  1. builds and runs every generator tools/wincheck/gen_*.cpp against the
#     Linux layer; each prints static_asserts with the layer's own values;
#  2. compiles each generated file for Windows, where the real headers judge;
#  3. compiles the sources of every layer that src/Makevars.win builds for
#     Windows with R's headers;
#  4. links them into QuillServer.dll (tools/wincheck/link.sh).
# Exits non-zero on any failure. Set WINCHECK_BUILD to choose the work folder.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
work=${WINCHECK_BUILD:-$root/build/wincheck}
cxx=${CXX:-g++}
mingw=${MINGW_CXX:-x86_64-w64-mingw32-g++}
if [ -z "${R_INCLUDE:-}" ]; then
  R_INCLUDE=$(Rscript -e 'cat(R.home("include"))' 2>/dev/null) || R_INCLUDE=/usr/share/R/include
fi

if ! command -v "$mingw" >/dev/null 2>&1; then
  echo "wincheck: $mingw not found (apt-get install g++-mingw-w64-x86-64)" >&2
  exit 1
fi
mkdir -p "$work" || exit 1

failures=0
fail() {
  echo "wincheck: FAILED: $*" >&2
  failures=$((failures + 1))
}

for generator in "$root"/tools/wincheck/gen_*.cpp; do
  [ -e "$generator" ] || continue
  name=$(basename "$generator" .cpp)
  if ! "$cxx" -std=gnu++17 -I "$root/src" "$generator" "$root"/src/platform/*.cpp -o "$work/$name"; then
    fail "building $name"
    continue
  fi
  checks="$work/$name.checks.cpp"
  {
    echo '#include <cstddef>'
    echo '#include <type_traits>'
    echo '#include "platform/platform.h"'
    "$work/$name" || echo "#error $name did not run to completion"
  } >"$checks"
  if "$mingw" -std=gnu++17 -fsyntax-only -I "$root/src" "$checks"; then
    echo "wincheck: $name: $(grep -c 'static_assert\|static_cast' "$checks") checks hold against the Windows headers"
  else
    fail "$name's checks (see $checks)"
  fi
done

objects="$work/objects"
rm -rf "$objects" && mkdir -p "$objects" || exit 1
layers=$(sed -n 's/^LAYERS *= *//p' "$root/src/Makevars.win")
for source in "$root/src/init.cpp" $(for layer in $layers; do echo "$root/src/$layer"/*.cpp; done); do
  [ -e "$source" ] || continue
  name=${source#"$root/src/"}
  if ! "$mingw" -std=gnu++17 -O1 -c -DWIN32 -I "$root/src" -I "$R_INCLUDE" "$source" \
      -o "$objects/$(echo "${name%.cpp}" | tr / _).o"; then
    fail "compiling $name for Windows"
  fi
done

# 4. Links QuillServer.dll as Rtools would: the objects, the libraries that
#    src/Makevars.win names, and an import library for R.dll made from the
#    R API symbols the objects use (those libR exports here). The linker
#    refuses any symbol left unresolved.
if [ "$failures" -eq 0 ]; then
  if sh "$root/tools/wincheck/link.sh" "$objects" "$work" "$root/src/Makevars.win"; then
    echo "wincheck: QuillServer.dll links against R.dll and $(sed -n 's/^PKG_LIBS *= *//p' "$root/src/Makevars.win")"
  else
    fail "linking QuillServer.dll"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "wincheck: $failures failure(s)" >&2
  exit 1
fi
echo "wincheck: all checks passed"
