#!/bin/sh
# Compiles every source of src/ that names MADV_HUGEPAGE or
# MADV_POPULATE_WRITE as it would build where the system's headers lack
# them (tools/portability/without-madvise.h), warnings as errors. Exits
# non-zero when one does not compile.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=${CXX:-g++}
status=0
for source in $(grep -rlE 'MADV_(HUGEPAGE|POPULATE_WRITE)' "$root/src" --include='*.cpp'); do
  if "$cxx" -std=gnu++17 -fsyntax-only -Wall -Werror -include "$root/tools/portability/without-madvise.h" \
      -I "$root/src" "$source"; then
    echo "check-madvise: ${source#"$root/"} builds without MADV_HUGEPAGE and MADV_POPULATE_WRITE"
  else
    echo "check-madvise: FAILED: ${source#"$root/"} needs them" >&2
    status=1
  fi
done
exit $status
