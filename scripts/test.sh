#!/usr/bin/env bash
# Installs what the tests need, builds, and runs the whole suite: once as a normal build,
# then the Debian package made from it and the Windows build under Wine against it, once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then a short run of every fuzz
# target and the play-back test.
#
# The shared conformance material (../shared/vectors beside the checkout) is optional: without
# it the tests that need it skip, and the lines after each suite say how many tests skipped and
# why. Where it is there, or where ZORBE_REQUIRE_SHARED is set (.ci/run sets it), a test that
# cannot find it fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

if [ -d ../shared/vectors ]; then
  export ZORBE_REQUIRE_SHARED=1
elif [ "${ZORBE_REQUIRE_SHARED:-0}" != 0 ]; then
  echo "ZORBE_REQUIRE_SHARED is set, but ../shared/vectors is not beside the checkout" >&2
  exit 1
fi

scripts/install-test-deps.sh

# A parameter without a PrintTo lists as a byte dump holding heap addresses, which makes the
# test's CTest name change from run to run.
check_listing() {
  local dumps
  dumps=$(ctest --test-dir "$1" -N | grep -- '-byte object <' || true)
  [ -z "$dumps" ] && return 0
  printf '%s\n' "$dumps" | cut -c1-160 >&2
  echo "these tests list their parameter as bytes: give its struct a PrintTo" >&2
  return 1
}

# One line per reason for the tests that the last CTest run in build folder $1 skipped
# (GoogleTest writes the reason on the line after "file:line: Skipped").
report_skips() {
  local log=$1/Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  awk '/: Skipped$/ { reason = ""; getline reason; n[reason == "" ? "no reason given" : reason]++ }
       END { for (r in n) printf "%d test%s skipped: %s\n", n[r], n[r] == 1 ? "" : "s", r }' "$log" | sort -rn
}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  check_listing "$dir"
  local status=0
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error || status=$?
  report_skips "$dir"
  return "$status"
}

echo "== normal build"
# The benchmarks are built here (never run) so that they keep compiling.
run_suite build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBE_TESTS=ON -DZORBE_BENCH=ON
echo "== the Debian package, checked by lintian and run from a scratch root"
scripts/test-package.sh build/release
echo "== 32-bit Windows build under Wine, against the normal build"
scripts/test-windows.sh build/release
report_skips build/release
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZORBE_SANITIZE=ON -DZORBE_TESTS=ON
echo "== fuzzing, a short run of every target"
scripts/fuzz.sh

echo "== the browser build (Emscripten), tested in the play-back run below"
# Built and tested where Debian's Emscripten installs; the native builds do not use it.
if dpkg-query -W -f='${db:Status-Status}' emscripten 2>/dev/null | grep -qx installed ||
   apt-cache show emscripten >/dev/null 2>&1; then
  scripts/build-web.sh
  export ZORBE_WEB_DIR="$PWD/build/web"
else
  echo "no emscripten package here: the browser build is not tested"
fi

echo "== play-back in a Flash runtime (Ruffle in headless Chromium)"
tests/playback/run.sh build/release/src/zorbe-mp3
