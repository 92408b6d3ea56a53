#!/bin/sh
# Shows that tools/layers/check.R catches what it is for: a copy of src/ with
# one upward include planted must fail, naming the planted line.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/src" "$copy/src"
echo '#include "server/RCOMObject.h"' >>"$copy/src/base/strings.cpp"
if out=$(Rscript "$root/tools/layers/check.R" "$copy/src" 2>&1); then
  echo "layers self-test: a planted upward include passed the check" >&2
  exit 1
fi
case "$out" in
  *'base/strings.cpp:'*'#include "server/RCOMObject.h"'*) echo "layers self-test: the planted upward include is caught" ;;
  *) echo "layers self-test: the check failed without naming the planted line:" >&2; echo "$out" >&2; exit 1 ;;
esac
