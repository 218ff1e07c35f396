#!/usr/bin/env bash
# Makes the benchmark inputs: deterministic sox signals encoded by lame.
#
#   bench/make-inputs.sh [DIR]      (default: build/bench-inputs)
#
# The signal is a 60-second pattern of five 12-second parts chosen to drive the
# encoder through all its block types: a chord with tremolo, a frequency sweep,
# gated pink-noise bursts, sharp clicks over a quiet tone (short blocks) and a
# plucked melody over brown noise. Longer files repeat the pattern; the 30-second
# files (for instruction counts) take six seconds of each part.
#
# Files that already exist are kept; delete DIR to make everything again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/bench-inputs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
for tool in sox lame; do
  command -v "$tool" >/dev/null || { echo "make-inputs: $tool is not installed" >&2; exit 1; }
done

work="$(mktemp -d "$out/.work.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# sox -R: repeatable mode, so the noise generators give the same samples every run.
synth() { sox -R -n -r 44100 -b 16 -c 2 "$@"; }

make_pattern() {
  local w=$work
  synth "$w/p1.wav" synth 12 sine 220 sine 277.18 sine 329.63 sine 415.3 remix 1,3 2,4 tremolo 3 40 gain -8
  synth "$w/p2.wav" synth 12 sine 60/12000 sine 12000/60 gain -10
  synth "$w/burst.wav" synth 0.25 pinknoise pinknoise fade q 0.004 0.25 0.03 pad 0 0.25 gain -6
  sox "$w/burst.wav" "$w/p3.wav" repeat 23
  synth "$w/click.wav" synth 0.02 whitenoise whitenoise fade q 0.0005 0.02 0.015 pad 0.1 0.28 gain -4
  sox "$w/click.wav" "$w/clicks.wav" repeat 29
  synth "$w/bed.wav" synth 12 sine 110 sine 165 gain -24
  sox -m "$w/clicks.wav" "$w/bed.wav" "$w/p4.wav"
  local notes=(220 247 262 294 330 349 392 440 392 349 330 294 262 247 220 196
               220 262 330 440 523 440 330 262)
  local parts=() i=0
  for n in "${notes[@]}"; do
    synth "$w/n$i.wav" synth 0.5 pluck "$n" pluck "$(awk "BEGIN{print $n*1.5}")" gain -4
    parts+=("$w/n$i.wav"); i=$((i + 1))
  done
  sox "${parts[@]}" "$w/melody.wav"
  synth "$w/brown.wav" synth 12 brownnoise brownnoise gain -30
  sox -m "$w/melody.wav" "$w/brown.wav" "$w/p5.wav"
  sox "$w"/p{1,2,3,4,5}.wav "$w/pattern.wav"
  local short=()
  for p in 1 2 3 4 5; do sox "$w/p$p.wav" "$w/s$p.wav" trim 0 6; short+=("$w/s$p.wav"); done
  sox "${short[@]}" "$w/short.wav"
}

# encode NAME SOURCE REPEATS CHANNELS LAME-OPTIONS...: raw PCM through a pipe, so no huge
# WAV is written. Raw input carries no channel count: lame takes it from -m, so mono files
# get a mono mix from sox.
encode() {
  local name=$1 source=$2 repeats=$3 channels=$4; shift 4
  [ -s "$out/$name" ] && return 0
  local effect=()
  [ "$repeats" -gt 0 ] && effect=(repeat "$repeats")
  [ "$channels" -eq 1 ] && effect+=(remix 1v0.5,2v0.5)
  # lame warns about libsndfile and -r on every raw read; the warning says nothing here.
  sox "$source" -t raw -e signed -b 16 -L - "${effect[@]}" |
    lame --quiet --noreplaygain -r -s 44.1 --bitwidth 16 --signed --little-endian "$@" - "$out/$name.part" \
      2> >(grep -v -e 'libsndfile may ignore' -e 'Compile without libsndfile' >&2)
  mv "$out/$name.part" "$out/$name"
  echo "made $name"
}

make_pattern
p=$work/pattern.wav s=$work/short.wav
encode long-44k-128-js.mp3  "$p" 9  2 -b 128 -m j --resample 44.1 &
encode long-22k-64-mono.mp3 "$p" 9  1 -b 64 -m m --resample 22.05 &
encode long-11k-32-js.mp3   "$p" 9  2 -b 32 -m j --resample 11.025 &
encode hour-44k-320-js.mp3  "$p" 59 2 -b 320 -m j --resample 44.1 &
wait
# 320 kbit/s at one and ten minutes, beside the hour, for memory by song length.
encode minute-44k-320-js.mp3 "$p" 0 2 -b 320 -m j --resample 44.1 &
encode ten-44k-320-js.mp3    "$p" 9 2 -b 320 -m j --resample 44.1 &
encode short-44k-128-js.mp3  "$s" 0 2 -b 128 -m j --resample 44.1 &
encode short-22k-64-mono.mp3 "$s" 0 1 -b 64 -m m --resample 22.05 &
encode short-11k-32-js.mp3   "$s" 0 2 -b 32 -m j --resample 11.025 &
encode short-44k-320-js.mp3  "$s" 0 2 -b 320 -m j --resample 44.1 &
wait
# Transcoding sources: the pattern at 48 kHz for ten minutes, as FLAC and as a 192 kbit/s
# MP3 (a rate the copy path refuses).
if [ ! -s "$out/long-48k.flac" ] || [ ! -s "$out/long-48k-192.mp3" ]; then
  sox "$p" -r 48000 "$work/pattern48.wav" rate -v repeat 9
  [ -s "$out/long-48k.flac" ] || { sox "$work/pattern48.wav" "$out/long-48k.flac.part.flac" && mv "$out/long-48k.flac.part.flac" "$out/long-48k.flac"; echo "made long-48k.flac"; }
  if [ ! -s "$out/long-48k-192.mp3" ]; then
    lame --quiet --noreplaygain -b 192 "$work/pattern48.wav" "$out/long-48k-192.mp3.part"
    mv "$out/long-48k-192.mp3.part" "$out/long-48k-192.mp3"
    echo "made long-48k-192.mp3"
  fi
fi
ls -l "$out"/*.mp3 "$out"/*.flac
