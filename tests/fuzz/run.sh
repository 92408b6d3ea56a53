#!/bin/sh
# Builds the package with libFuzzer's coverage and the sanitizers into its
# own library, links the fuzz target against that very shared library, and
# runs it. Usage: run.sh SECONDS [extra libFuzzer arguments]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build/fuzz
lib=$build/lib
stage=$build/stage/QuillServer
corpus=$root/tests/fuzz/corpus
mkdir -p "$lib" "$build/work" "$corpus"

rm -rf "$stage" && mkdir -p "$stage"
(cd "$root" && tar --exclude=./lib --exclude=./build --exclude=./.git --exclude='*.o' --exclude='*.so' -cf - .) |
  tar -xf - -C "$stage"
R_MAKEVARS_USER=$root/tools/fuzz.Makevars R CMD INSTALL --no-test-load -l "$lib" "$stage" \
  >"$build/install.log" 2>&1 || { cat "$build/install.log"; exit 1; }

so=$lib/QuillServer/libs/QuillServer.so
rhome=$(R RHOME)
clang++ -std=gnu++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer \
  -I "$root/src" -I "$rhome/include" -I /usr/share/R/include \
  "$root/tests/fuzz/fuzz_dispatch.cpp" "$so" -L "$rhome/lib" -lR \
  -Wl,-rpath,"$lib/QuillServer/libs" -Wl,-rpath,"$rhome/lib" -o "$build/fuzz_dispatch"

# libFuzzer writes new inputs into the first corpus folder: a scratch copy,
# merged back into the kept corpus (only inputs that add coverage) at the end.
scratch=$build/work/corpus
rm -rf "$scratch" && mkdir -p "$scratch"
export QUILL_FUZZ_LIB=$lib QUILL_FUZZ_SERVERS=$root/tests/fuzz/servers.R QUILL_LOG_DIR=$build/work/drive
export R_HOME=$rhome ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cd "$build/work"
# The library's standard-error lines run to millions: the log keeps them, and
# what is shown is libFuzzer's own report.
log=$build/fuzz.log
status=0
"$build/fuzz_dispatch" -max_total_time="$seconds" -max_len=512 -timeout=20 -print_final_stats=1 \
  "$@" "$scratch" "$corpus" >"$log" 2>&1 || status=$?
report() { grep -v -e '^Unhandled ' -e 'Uses: ' -e '^"' "$log"; }
if [ "$status" -ne 0 ]; then
  report | tail -n 120
  echo "fuzz: FAILED (exit $status); the failing input is in $build/work, the whole output in $log" >&2
  exit "$status"
fi
# QUILL_FUZZ_KEEP=1 adds the inputs that reached new code to the kept corpus;
# edges alone count, not how often each ran, so that it stays small.
if [ -n "${QUILL_FUZZ_KEEP:-}" ]; then
  "$build/fuzz_dispatch" -merge=1 -use_counters=0 "$corpus" "$scratch" >/dev/null 2>&1
fi
stat() { sed -n "s/^stat::$1: *//p" "$log"; }
echo "fuzz: $(stat number_of_executed_units) inputs in $seconds s ($(stat average_exec_per_sec) a second):" \
  "no crash, no sanitizer report, live counts steady; corpus $(ls "$corpus" | wc -l) inputs"
