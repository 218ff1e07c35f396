#!/usr/bin/env bash
# Installs the Debian packages named as arguments that dpkg does not report as installed.
# A package is judged by dpkg, never by a command of some name on PATH: another program
# of the same name (there are several called convert, for one) must not hide a missing
# package. Architecture-qualified names (wine32:i386) add that architecture first.
#   scripts/install-packages.sh [--no-install-recommends] PACKAGE...
set -euo pipefail

apt_options=()
if [ "${1:-}" = --no-install-recommends ]; then apt_options+=("$1"); shift; fi

installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed; }

need=()
for package in "$@"; do
  installed "$package" || need+=("$package")
done
[ ${#need[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
for package in "${need[@]}"; do
  case $package in
    *:*) arch=${package##*:}
         dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch" ;;
  esac
done
echo "Installing: ${need[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
  "${apt_options[@]}" "${need[@]}" >/dev/null
