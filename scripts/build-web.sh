#!/usr/bin/env bash
# Builds the converter for the browser into build/web/, a folder ready for any static
# server: the page (index.html, web.css, web.js), its worker, the WebAssembly module and
# its loader, the service worker and the vendored zip writer. With --ruffle DIR, the Ruffle
# runtime in DIR is copied into build/web/ruffle/ (see docs/web.md for filling it).
#   scripts/build-web.sh [--ruffle DIR]
# Installs what it needs when missing: Emscripten and nodejs with npm (Debian packages),
# and the pinned npm packages of src/web/vendor (npm ci).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
ruffle=""
if [ "${1:-}" = --ruffle ]; then ruffle=$2; shift 2; fi

packages=(emscripten nodejs)
dpkg-query -L nodejs 2>/dev/null | grep -qx /usr/bin/npm || packages+=(npm)
scripts/install-packages.sh "${packages[@]}"

# Debian's Emscripten finds its JavaScript tools (acorn) among Debian's node modules, which
# a nodejs from elsewhere does not search by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S . -B build/web-wasm -DCMAKE_BUILD_TYPE=Release -DZORBE_TESTS=OFF \
  -DZORBE_TRANSCODE=OFF -DZORBE_PLAYER_FONTS=OFF >/dev/null
cmake --build build/web-wasm -j "$(nproc)" --target zorbe-web

vendor=build/web-vendor
mkdir -p "$vendor"
cp src/web/vendor/package.json src/web/vendor/package-lock.json "$vendor/"
if ! cmp -s "$vendor/package-lock.json" "$vendor/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$vendor" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$vendor/package-lock.json" "$vendor/node_modules/.installed-lock"
fi

out=build/web
rm -rf "$out"
mkdir -p "$out/vendor"
cp src/web/page/index.html src/web/page/web.css src/web/page/web.js src/web/page/worker.js src/web/page/sw.js "$out/"
cp build/web-wasm/src/web/zorbe-web.js build/web-wasm/src/web/zorbe-web.wasm "$out/"
cp "$vendor/node_modules/fflate/umd/index.js" "$out/vendor/fflate.js"
cp "$vendor/node_modules/fflate/LICENSE" "$out/vendor/fflate.LICENSE"
if [ -n "$ruffle" ]; then
  mkdir -p "$out/ruffle"
  cp -R "$ruffle"/. "$out/ruffle/"
fi
echo "build/web: $(du -sk "$out" | cut -f1) KiB; serve it with: python3 -m http.server -d build/web 8000"
