#!/usr/bin/env bash
# Builds the Debian package from a configured build (default build/release, already built),
# checks it with lintian (no errors, no warnings), unpacks it into a scratch root and runs the
# installed program on the bundled sample (the movie must be the build's own, byte for byte)
# and, where the package can transcode, on a FLAC.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
scripts/install-packages.sh dpkg-dev lintian man-db sox

rm -f "$build"/zorbe-mp3_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zorbe-mp3_*.deb)
version=$(sed -n 's/^project(zorbe_mp3 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(sed -n '1s/^zorbe-mp3 (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$changelog" = "$version" ] || { echo "packaging/changelog is at $changelog, the project at $version" >&2; exit 1; }
dpkg-deb --info "$deb"

# Lintian's errors and warnings fail the package; its notes for information do not.
lintian_out=$(lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
printf '%s\n' "$lintian_out" | grep -E '^[EWIP]:' || echo "lintian: nothing to report"
if printf '%s\n' "$lintian_out" | grep -qE '^[EW]:'; then
  echo "lintian reports errors or warnings" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/zorbe-mp3
for path in usr/share/man/man1/zorbe-mp3.1.gz usr/share/doc/zorbe-mp3/copyright \
            usr/share/doc/zorbe-mp3/changelog.gz usr/share/doc/zorbe-mp3/README.md; do
  [ -f "$scratch/root/$path" ] || { echo "the package lacks /$path" >&2; exit 1; }
done
[ "$("$program" --version)" = "zorbe-mp3 $version" ]
MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/zorbe-mp3.1.gz" 2>&1 | grep -q '^SYNOPSIS' \
  || { echo "man cannot show the installed manual page" >&2; exit 1; }

mkdir "$scratch/installed" "$scratch/built"
cp samples/sample.mp3 "$scratch/installed/"
cp samples/sample.mp3 "$scratch/built/"
(cd "$scratch/installed" && "$program" sample.mp3 >console.txt)
(cd "$scratch/built" && "$OLDPWD/$build/src/zorbe-mp3" sample.mp3 >console.txt)
cmp "$scratch/installed/sample.swf" "$scratch/built/sample.swf"
cmp "$scratch/installed/console.txt" "$scratch/built/console.txt"
echo "installed program: $(tail -1 "$scratch/installed/console.txt" | tr -d '\t')"
# A transcoding build's module must be found where the package puts it.
if [[ $(dpkg-deb -c "$deb") == *zorbe-transcode.so* ]]; then
  sox -V1 -q -n -r 48000 -c 2 -b 16 "$scratch/installed/tone.flac" synth 1 sine 440
  (cd "$scratch/installed" && "$program" -transcode 1 tone.flac >transcoded.txt)
  grep -q 'Wrote file: tone.swf' "$scratch/installed/transcoded.txt"
  echo "installed program, transcoding: $(grep Transcoded "$scratch/installed/transcoded.txt" | tr -d '\t')"
fi
# So must the title font's, for a title the runtime cannot draw (Cyrillic, where a font has it).
if [[ $(dpkg-deb -c "$deb") == *zorbe-title-font.so* ]] && fc-list ':charset=41f 435 441 43d 44f' | grep -q .; then
  for where in installed built; do
    # An ID3v2.4 tag titling the sample "Песня" in UTF-8.
    { printf 'ID3\x04\x00\x00\x00\x00\x00\x15TIT2\x00\x00\x00\x0b\x00\x00\x03'
      printf '\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f'
      cat samples/sample.mp3; } >"$scratch/$where/titled.mp3"
  done
  (cd "$scratch/installed" && "$program" -id3v2 2 -utf8 1 titled.mp3 -player list >player.txt)
  (cd "$scratch/built" && "$OLDPWD/$build/src/zorbe-mp3" -id3v2 2 -utf8 1 titled.mp3 -player list >player.txt)
  font=$(cd "$scratch/built" && ls list.font.*)
  cmp "$scratch/installed/$font" "$scratch/built/$font"
  echo "installed program, title font: $font"
fi
echo "package ok: $(basename "$deb")"
