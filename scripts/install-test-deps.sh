#!/usr/bin/env bash
# Installs the encoders, decoders and servers the test suite talks to, when they are missing.
set -euo pipefail

need=()
# Servers such as lighttpd live in sbin, which a normal user's PATH may lack.
have() { command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ]; }
for tool in cmake:cmake g++:g++ lame:lame twolame:twolame sox:sox ffmpeg:ffmpeg ffprobe:ffmpeg \
            mpg123:mpg123 lighttpd:lighttpd curl:curl convert:imagemagick clang++:clang; do
  have "${tool%%:*}" || need+=("${tool##*:}")
done
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# libFuzzer and the sanitizer runtimes for clang (scripts/fuzz.sh)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)

if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${need[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${need[@]}" >/dev/null
fi
