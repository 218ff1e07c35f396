#!/usr/bin/env bash
# Builds zorbe-mp3 when needed and converts the MP3 files given (or the bundled sample).
# Options for zorbe-mp3 (-fps, -spectrum, -stop, -goto, -out, -transcode, -bitrate) may
# come before the files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# A build of its own: the test build enables the tests, which need GoogleTest.
build="$root/build/convert"
program="$build/src/zorbe-mp3"
# The compiler, the libraries that let the build transcode (-transcode 1) and those of the
# player's title font (-player); building the program builds their modules beside it.
"$root/scripts/install-packages.sh" cmake g++ pkg-config libavformat-dev libavcodec-dev libswresample-dev \
  libavutil-dev libmp3lame-dev libfontconfig-dev libharfbuzz-dev
if [ ! -x "$program" ] || [ -n "$(find "$root/src" "$root/CMakeLists.txt" -newer "$program" -print -quit)" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBE_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target zorbe-mp3 >/dev/null
fi
if [ $# -eq 0 ]; then
  mkdir -p "$root/build/sample"
  cp "$root/samples/sample.mp3" "$root/build/sample/sample.mp3"
  set -- "$root/build/sample/sample.mp3"
fi
exec "$program" "$@"
