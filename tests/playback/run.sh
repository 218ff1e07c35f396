#!/usr/bin/env bash
# Plays converted songs in the Ruffle Flash runtime inside headless Chromium.
# Usage: tests/playback/run.sh [path/to/zorbe-mp3]   (default: build/release/src/zorbe-mp3)
# The browser build's cases (web.test.js) run when ZORBE_WEB_DIR names the folder that
# scripts/build-web.sh made (scripts/test.sh sets it), and skip otherwise.
# Screenshots land in ZORBE_PLAYBACK_ARTIFACTS (default build/playback-artifacts).
# Installs what it needs when missing: chromium, sox, lame, ffmpeg, python3 (its web server),
# nodejs, fonts for Japanese and Cyrillic titles (Debian packages) and the pinned node
# packages (npm ci). Set CHROMIUM_PATH to use another Chromium build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
converter="${1:-$root/build/release/src/zorbe-mp3}"
[ -x "$converter" ] || { echo "no converter at $converter (build it first)" >&2; exit 1; }
converter="$(cd "$(dirname "$converter")" && pwd)/$(basename "$converter")"

packages=(sox lame ffmpeg python3 nodejs unzip fonts-ipafont-gothic fonts-dejavu-core)
[ -n "${CHROMIUM_PATH:-}" ] || packages+=(chromium)
# Debian's nodejs leaves npm to a package of its own; other builds of nodejs carry it.
dpkg-query -L nodejs 2>/dev/null | grep -qx /usr/bin/npm || packages+=(npm)
"$root/scripts/install-packages.sh" "${packages[@]}"

cd "$here"
# Reinstall only when the lock file changed since the last install.
if ! cmp -s package-lock.json node_modules/.installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.installed-lock
fi

# Screenshots the cases take are kept here.
artifacts="${ZORBE_PLAYBACK_ARTIFACTS:-$root/build/playback-artifacts}"
mkdir -p "$artifacts"
export ZORBE_PLAYBACK_ARTIFACTS="$(cd "$artifacts" && pwd)"

# Every *.test.js file, one at a time, as `npm test` runs them (package.json): sound timing
# is measured, so the files do not share the machine with each other. Dots show the cases as they run (failures in full at the end); a TAP copy gives the counts for the closing line.
tap="$(mktemp)"
trap 'rm -f "$tap"' EXIT
status=0
ZORBE_MP3="$converter" node --test --test-concurrency=1 --test-reporter=dot --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" ./*.test.js || status=$?
count() { sed -n "s/^# $1 //p" "$tap" | tail -1 | grep . || echo 0; }
# Tests cancelled by a failed setup count as failed.
echo "playback: $(count pass) passed, $(( $(count fail) + $(count cancelled) )) failed, $(count skipped) skipped"
echo "playback: screenshots in $ZORBE_PLAYBACK_ARTIFACTS"
exit "$status"
