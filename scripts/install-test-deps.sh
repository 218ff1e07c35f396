#!/usr/bin/env bash
# Installs the compilers, encoders, decoders, taggers and servers the test suite talks to.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ libgtest-dev libbenchmark-dev      # the build
  pkg-config libavformat-dev libavcodec-dev    # transcoding: FFmpeg's libraries to decode,
  libswresample-dev libavutil-dev libmp3lame-dev  # libswresample to resample, LAME to encode
  libfontconfig-dev libharfbuzz-dev            # the player's title font: fontconfig finds, HarfBuzz cuts
  clang libclang-rt-14-dev                     # libFuzzer and the sanitizer runtimes (scripts/fuzz.sh)
  lame twolame sox ffmpeg mpg123               # fixtures and reference decoding
  python3-mutagen                              # ID3v2 fixtures (mid3v2, and mutagen's own frames)
  lighttpd curl                                # the CGI program under a real web server,
  apache2 nginx                                # under Apache, and behind nginx's cache
  mandoc                                       # the manual page's lint
  nodejs                                       # the player page's scripts parse (node --check)
)
scripts/install-packages.sh "${packages[@]}"
