#!/usr/bin/env bash
# Installs the 32-bit Windows cross compiler and Wine (32-bit) when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# wine32:i386 carries the 32-bit loader; the wine package the launcher that finds it.
scripts/install-packages.sh --no-install-recommends g++-mingw-w64-i686 wine wine32:i386
