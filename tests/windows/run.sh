#!/bin/sh
# make test-windows: the library's Windows code run under wine against
# Wine's real ole32, oleaut32, advapi32 and kernel32.
#  1. builds with mingw-w64 (tests/windows/CMakeLists.txt) the native suite,
#     GoogleTest from its sources, and the test server and client;
#  2. runs the native suite;
#  3. cross-process creation: the test server, started here, registers its
#     class as registerServer() does and serves it; wine's cscript.exe, in
#     another process, creates it by ProgID, calls it, receives an object
#     and an error number; the test client finds the published object
#     through the running object table;
#  4. a server started on demand: with nothing serving, two clients'
#     CreateObject reach one server that COM starts from LocalServer32,
#     which ends after the last client lets go.
# Each server's log is compared with tests/windows/cases/*.log, each
# client's output with cases/*.out. Exits non-zero on any failure. Set
# WINDOWS_BUILD to choose the work folder.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
cases=$root/tests/windows/cases
work=${WINDOWS_BUILD:-$root/build/windows}
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work" || exit 1

failures=0
fail() {
  echo "test-windows: FAILED: $*" >&2
  failures=$((failures + 1))
}

# What a Windows program wrote, without its carriage returns.
text() { tr -d '\r' <"$1"; }

# Compares file $1 (what ran) with the expected file $2.
compare() {
  if text "$1" | diff -u "$2" - >"$work/diff.txt"; then
    echo "test-windows: $(basename "$2"): as expected"
  else
    fail "$(basename "$2") differs:"
    cat "$work/diff.txt" >&2
  fi
}

if ! cmake -S "$root/tests/windows" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE="$root/tests/windows/mingw-toolchain.cmake" >"$work/cmake.log" 2>&1 ||
   ! cmake --build "$work/build" -j2 >>"$work/cmake.log" 2>&1; then
  cat "$work/cmake.log" >&2
  echo "test-windows: the build failed" >&2
  exit 1
fi
build=$work/build
server=$build/testServer.exe
client=$build/testClient.exe
# A new prefix's services are still starting when wineboot returns, and
# COM's cross-process calls fail until they are up: wait for them to settle.
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 && wineserver -w
fi

echo "test-windows: the native suite under wine"
wine "$build/native/platform_tests.exe" --gtest_brief=1 || fail "the native suite"
wine "$build/native/typelib_tests.exe" --gtest_brief=1 || fail "the type library writer's tests"

# 3. Creation from another process, the server started here.
rm -f "$work/serve.log"
serveLog=$(winepath -w "$work/serve.log")
wine "$server" register "$serveLog" || fail "writing the class's keys"
wine "$server" serve "$serveLog" >"$work/serve.out" 2>&1 &
serving=$!
if wine "$client" wait; then
  wine cscript //nologo "$(winepath -w "$cases/create.vbs")" >"$work/create.out" 2>&1
  compare "$work/create.out" "$cases/create.vbs.out"
  wine "$client" active >"$work/active.out" 2>&1
  compare "$work/active.out" "$cases/active.out"
  wine "$client" stop || fail "telling the server to stop"
else
  fail "the server published nothing (see $work/serve.out)"
  kill "$serving" 2>/dev/null
fi
wait "$serving" || fail "the server's exit status"
wine "$server" unregister "$serveLog" || fail "deleting the class's keys"
compare "$work/serve.log" "$cases/serve.log"

# 4. Nothing serves: the first CreateObject starts the server, a second
#    client reaches it, and it ends after both let go.
rm -f "$work/launch.log" "$work/release"
launchLog=$(winepath -w "$work/launch.log")
wine "$server" register "$launchLog" || fail "writing the class's keys"
wine cscript //nologo "$(winepath -w "$cases/launch.vbs")" "$(winepath -w "$work/release")" \
  >"$work/first.out" 2>&1 &
first=$!
for i in $(seq 1 100); do
  [ -s "$work/first.out" ] && break
  sleep 0.2
done
firstProcess=$(text "$work/first.out")
case "$firstProcess" in
  ''|*[!0-9]*)
    fail "the first client: $firstProcess"
    watcher= ;;
  *)
    # Held before anything lets go, so that a process number reused after
    # the server's exit is not mistaken for it.
    wine "$client" ended "$firstProcess" >"$work/ended.out" 2>&1 &
    watcher=$!
    for i in $(seq 1 100); do
      [ -s "$work/ended.out" ] && break
      sleep 0.2
    done ;;
esac
wine cscript //nologo "$(winepath -w "$cases/launch.vbs")" >"$work/second.out" 2>&1
touch "$work/release"
wait "$first"
secondProcess=$(text "$work/second.out")
if [ -n "$watcher" ]; then
  [ "$firstProcess" = "$secondProcess" ] || fail "the second client reached another server: $secondProcess"
  wait "$watcher" || fail "the started server still runs: $(text "$work/ended.out" | tr '\n' ' ')"
fi
wine "$server" unregister "$launchLog" || fail "deleting the class's keys"
compare "$work/launch.log" "$cases/launch.log"

if [ "$failures" -ne 0 ]; then
  echo "test-windows: $failures failure(s)" >&2
  exit 1
fi
echo "test-windows: all passed"
