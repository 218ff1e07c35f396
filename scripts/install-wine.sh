#!/usr/bin/env bash
# Installs the 32-bit Windows cross compiler and Wine (32-bit) when they are missing.
set -euo pipefail

have() { command -v "$1" >/dev/null 2>&1; }
need=()
have i686-w64-mingw32-g++-win32 || have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
# wine32:i386 carries the 32-bit loader; the wine package the launcher that finds it.
have wine || need+=(wine)
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed' || need+=(wine32:i386)
[ ${#need[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${need[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
  --no-install-recommends "${need[@]}" >/dev/null
