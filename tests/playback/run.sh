#!/usr/bin/env bash
# Plays converted songs in the Ruffle Flash runtime inside headless Chromium.
# Usage: tests/playback/run.sh [path/to/zorbe-mp3]   (default: build/release/src/zorbe-mp3)
# Installs what it needs when missing: chromium, sox, lame (Debian packages) and the
# pinned node packages (npm ci). Set CHROMIUM_PATH to use another Chromium build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
converter="${1:-$root/build/release/src/zorbe-mp3}"
[ -x "$converter" ] || { echo "no converter at $converter (build it first)" >&2; exit 1; }
converter="$(cd "$(dirname "$converter")" && pwd)/$(basename "$converter")"

need=()
have() { command -v "$1" >/dev/null 2>&1; }
[ -n "${CHROMIUM_PATH:-}" ] || have chromium || have chromium-browser || need+=(chromium)
for tool in sox lame node npm; do have "$tool" || need+=("$tool"); done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${need[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${need[@]}" >/dev/null
fi

cd "$here"
# Reinstall only when the lock file changed since the last install.
if ! cmp -s package-lock.json node_modules/.installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.installed-lock
fi

# Dots show the cases as they run (failures in full at the end); a TAP copy gives the counts for the closing line.
tap="$(mktemp)"
trap 'rm -f "$tap"' EXIT
status=0
ZORBE_MP3="$converter" node --test --test-reporter=dot --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" playback.test.js || status=$?
count() { sed -n "s/^# $1 //p" "$tap" | tail -1 | grep . || echo 0; }
# Tests cancelled by a failed setup count as failed.
echo "playback: $(count pass) passed, $(( $(count fail) + $(count cancelled) )) failed, $(count skipped) skipped"
exit "$status"
