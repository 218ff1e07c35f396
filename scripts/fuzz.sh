#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer),
# replays every input that ever failed, then fuzzes each target for a while, all side by
# side. Fails on any finding; findings land in build/fuzz/findings/.
#
#   scripts/fuzz.sh                      60 s per target (the test command's short run)
#   FUZZ_SECONDS=3600 scripts/fuzz.sh    a long run
#   FUZZ_JOBS=4 FUZZ_SECONDS=3600 ...    each target in 4 worker processes (-fork)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
build=build/fuzz
shared=../shared/vectors

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DZORBE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 8 >/dev/null

# Seeds: lame-made files of every supported rate and mode, plus the shared conformance
# streams where this checkout has them; each whole and cut into frames.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds/mp3" "$seeds/convert" "$seeds/analyze_frame" "$seeds/stream_window" "$seeds/id3v2" \
  "$seeds/container_sniff" "$seeds/transcode"
make_mp3() {  # name rate channels lame-options...
  local name=$1 rate=$2 channels=$3; shift 3
  sox -V1 -q -n -r "$rate" -c "$channels" -b 16 -t wav - synth 0.6 pinknoise synth 0.6 sine amod 440 \
    | lame --quiet "$@" - "$seeds/mp3/$name.mp3"
}
if command -v lame >/dev/null && command -v sox >/dev/null; then
  make_mp3 cbr128-stereo 44100 2 -b 128 -m s
  make_mp3 joint-vbr 44100 2 -V 2 -m j
  make_mp3 crc-mono 44100 1 -b 64 -p --tt Title --ta Artist --tl Album --id3v1-only
  make_mp3 mpeg2-joint 22050 2 -b 64 -m j
  make_mp3 mpeg25-mono 11025 1 -b 32
  make_mp3 short-blocks 44100 2 -b 160 -m j --nores
fi
# ID3v2 seeds: the tags real taggers write (ffmpeg 2.3 and 2.4, lame UTF-16 and Latin-1,
# mutagen UTF-8 with several values), cut from the files they tagged.
tag_seed() {  # name file: the file's leading ID3v2 tag, header and size as it declares
  local size
  size=$(od -An -tu1 -j6 -N4 "$2" | awk '{ print 10 + $1 * 2097152 + $2 * 16384 + $3 * 128 + $4 }')
  head -c "$size" "$2" >"$seeds/id3v2/$1"
}
if [ -s "$seeds/mp3/cbr128-stereo.mp3" ]; then
  plain=$seeds/mp3/cbr128-stereo.mp3 title='Café € 日本語'
  for v in 3 4; do
    ffmpeg -v error -y -i "$plain" -c copy -id3v2_version $v -metadata title="$title" -metadata artist=Artist \
      -metadata album=Album "$seeds/mp3/ffmpeg-v2$v.mp3" && tag_seed ffmpeg-v2$v "$seeds/mp3/ffmpeg-v2$v.mp3"
  done
  for encoding in utf16 latin1; do
    lame --quiet --id3v2-only --id3v2-$encoding --tt 'Café €' --ta Artist --tl Album "$plain" "$seeds/mp3/lame-$encoding.mp3" &&
      tag_seed lame-$encoding "$seeds/mp3/lame-$encoding.mp3"
  done
  # A front cover picture, as ffmpeg attaches one.
  if ffmpeg -v error -y -f lavfi -i color=c=red:s=16x16 -frames:v 1 "$seeds/cover.jpg" &&
    ffmpeg -v error -y -i "$plain" -i "$seeds/cover.jpg" -map 0 -map 1 -c copy -id3v2_version 3 \
      -metadata:s:v comment="Cover (front)" "$seeds/mp3/ffmpeg-cover.mp3"; then
    tag_seed ffmpeg-cover "$seeds/mp3/ffmpeg-cover.mp3"
  fi
  rm -f "$seeds/cover.jpg"
  if command -v mid3v2 >/dev/null; then
    cp "$plain" "$seeds/mp3/mutagen.mp3"
    mid3v2 --TIT2 "$title" --TPE1 One --TPE1 Two --TALB Album "$seeds/mp3/mutagen.mp3" && tag_seed mutagen "$seeds/mp3/mutagen.mp3"
  fi
fi
# APEv2 as a real tagger writes it: mutagen's, before the ID3v1 tag lame wrote (the seed
# maker adds the other end tags, assembled as their formats lay them out).
if [ -s "$seeds/mp3/crc-mono.mp3" ] && /usr/bin/python3 -c 'import mutagen.apev2' 2>/dev/null; then
  cp "$seeds/mp3/crc-mono.mp3" "$seeds/mp3/mutagen-apev2.mp3"
  /usr/bin/python3 - "$seeds/mp3/mutagen-apev2.mp3" <<'END'
import sys
from mutagen.apev2 import APEv2
tag = APEv2()
tag["Title"] = "Ape Caf\u00e9"
tag["Artist"] = "Ape Artist"
tag["Album"] = "Ape Album"
tag.save(sys.argv[1])
END
fi
# Short sources in the containers the check tells apart and the transcoder reads: whole
# for the transcoder (behind a bit-rate byte), their first 4 KiB for the check.
if command -v ffmpeg >/dev/null && command -v sox >/dev/null; then
  kind=0
  for output in "-f wav" "-c:a pcm_s24le -f wav" "-f aiff" "-f flac" "-c:a libvorbis -f ogg" "-c:a aac -f ipod" \
                "-c:a libopus -f opus" "-c:a wmav2 -f asf" "-c:a mp2 -f mp2" "-c:a libmp3lame -f mp3" "-f caf"; do
    kind=$((kind + 1))
    # shellcheck disable=SC2086
    sox -V1 -q -n -r 48000 -c 2 -b 16 -t wav - synth 0.3 sine 440 sine 660 |
      ffmpeg -v error -y -f wav -i - $output "$seeds/source-$kind" 2>/dev/null || continue
    head -c 4096 "$seeds/source-$kind" >"$seeds/container_sniff/$kind"
    { printf '\005'; cat "$seeds/source-$kind"; } >"$seeds/transcode/$kind"
    rm -f "$seeds/source-$kind"
  done
fi
# Playlists that name other files, which the transcoder refuses: fuzzing starts at the refusal.
printf '\005ffconcat version 1.0\nfile other.mp3\n' >"$seeds/transcode/concat"
printf '\005#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/tmp/inner.m3u8\n#EXT-X-ENDLIST\n' >"$seeds/transcode/hls"
cp "$seeds"/mp3/*.mp3 "$seeds/container_sniff/" 2>/dev/null || true
vectors=()
[ -d "$shared" ] && vectors=("$shared"/*.bit)
"$build/fuzz/make_fuzz_seeds" "$seeds/convert" "$seeds/analyze_frame" "$seeds"/mp3/*.mp3 "${vectors[@]}"

declare -A max_len=([convert_fuzzer]=16384 [analyze_frame_fuzzer]=16384 [cgi_fuzzer]=4096 [http_fuzzer]=512
                    [stream_window_fuzzer]=2048 [id3v2_fuzzer]=4096 [container_sniff_fuzzer]=4096
                    [transcode_fuzzer]=65536 [player_fuzzer]=4096 [cgi_request_fuzzer]=16384
                    [command_line_fuzzer]=16384 [convert_large_fuzzer]=8192)
declare -A options=([convert_fuzzer]=-dict=fuzz/mp3.dict [analyze_frame_fuzzer]=-dict=fuzz/mp3.dict
                    [cgi_fuzzer]=-dict=fuzz/cgi.dict [http_fuzzer]=-dict=fuzz/http.dict
                    [stream_window_fuzzer]=-use_value_profile=1
                    [id3v2_fuzzer]=-dict=fuzz/id3v2.dict [container_sniff_fuzzer]=-dict=fuzz/container.dict
                    [transcode_fuzzer]=-dict=fuzz/transcode.dict [player_fuzzer]=-use_value_profile=1
                    [cgi_request_fuzzer]=-dict=fuzz/cgi_request.dict [command_line_fuzzer]=-dict=fuzz/command_line.dict
                    [convert_large_fuzzer]=-dict=fuzz/mp3.dict)
declare -A seed_dir=([convert_fuzzer]=$seeds/convert [analyze_frame_fuzzer]=$seeds/analyze_frame
                     [cgi_fuzzer]=fuzz/seeds/cgi [http_fuzzer]=fuzz/seeds/http [stream_window_fuzzer]=$seeds/stream_window
                     [id3v2_fuzzer]=$seeds/id3v2 [container_sniff_fuzzer]=$seeds/container_sniff
                     [transcode_fuzzer]=$seeds/transcode [player_fuzzer]=fuzz/seeds/player
                     [cgi_request_fuzzer]=fuzz/seeds/cgi_request [command_line_fuzzer]=fuzz/seeds/command_line
                     [convert_large_fuzzer]=$seeds/convert)
targets=(convert_fuzzer analyze_frame_fuzzer cgi_fuzzer http_fuzzer stream_window_fuzzer id3v2_fuzzer
         container_sniff_fuzzer player_fuzzer cgi_request_fuzzer command_line_fuzzer convert_large_fuzzer)
# The transcoding target exists where the fuzz build found the libraries.
[ -x "$build/fuzz/transcode_fuzzer" ] && targets+=(transcode_fuzzer)
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
  regressions=fuzz/regressions/${target%_fuzzer}
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$build/fuzz/$target" -runs=1 "$regressions"/* >"$build/$target.replay.log" 2>&1; then
      echo "FAIL: $target on a regression input (see $build/$target.replay.log)"
      status=1
    fi
  fi
done

# Absolute: the whole-program targets work in a folder of their own while an input runs.
findings=$PWD/$build/findings
mkdir -p "$findings"
pids=()
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  fork=()
  [ "$jobs" -gt 1 ] && fork=(-fork="$jobs" -ignore_crashes=0)
  "$build/fuzz/$target" "${fork[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" "${options[$target]}" -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "${seed_dir[$target]}" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' | tail -1 || true)
  # -fork prints no final stats; its last progress line counts the executions
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$build/$target.log" | tr -d '#' | tail -1 || true)
  echo "$target: $result, ${runs:-?} executions in ${seconds} s (log: $build/$target.log)"
  [ "$result" = ok ] || grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/$target.log" | head -5
done
exit $status
