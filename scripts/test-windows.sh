#!/usr/bin/env bash
# Builds zorbe-mp3.exe for 32-bit Windows and compares it, run under Wine in a fresh
# 32-bit prefix, with the Linux build in LINUX_BUILD (default build/release, already built).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=${1:-build/release}
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
start=$(date +%s)

scripts/install-wine.sh
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$jobs" --target zorbe-mp3
exe="$PWD/build/windows/src/zorbe-mp3.exe"

scratch=$(mktemp -d)
export WINEARCH=win32 WINEDEBUG=-all WINEPREFIX="$scratch/prefix"
# No Mono or Gecko installer prompts: a console program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
# One persistent server for the prefix's set-up and all the runs, not one per process.
wineserver -p </dev/null
wineboot --init </dev/null >/dev/null 2>&1

ZORBE_WINE_EXE="$exe" ctest --test-dir "$linux_build" -R '^Windows/' -j "$jobs" --output-on-failure \
  --no-tests=error
echo "Windows comparison took $(( $(date +%s) - start )) s"
