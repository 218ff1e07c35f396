#!/usr/bin/env bash
# Line coverage of src/, folder by folder, that the fuzz targets reach over their corpora:
# the targets built once more with clang's source-based coverage (-fprofile-instr-generate
# -fcoverage-mapping, sanitizers as in the fuzz build), each run once over its working
# corpus and its seeds (-runs=0), the profiles merged, llvm-cov's per-file summary added up
# per folder. Run scripts/fuzz.sh (or a longer run) first, so that the corpora exist.
#
#   scripts/fuzz-coverage.sh       this checkout; corpora in build/fuzz/corpus, seeds in build/fuzz/seeds
#   SOURCE=/other/checkout BUILD=/tmp/cov CORPORA="/a/corpus /b/corpus" SEEDS=/other/seeds scripts/fuzz-coverage.sh
# CORPORA may name several folders of per-target corpora; a target runs over all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(realpath "${SOURCE:-.}")
build=$(realpath -m "${BUILD:-build/fuzz-coverage}")
read -r -a corpora <<<"${CORPORA:-build/fuzz/corpus}"
seeds=$(realpath -m "${SEEDS:-build/fuzz/seeds}")

cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DZORBE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
cmake --build "$build" -j 8 >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
binaries=()
for binary in "$build"/fuzz/*_fuzzer; do
  target=$(basename "$binary")
  name=${target%_fuzzer}
  inputs=()
  for corpus in "${corpora[@]}"; do
    [ -d "$corpus/$target" ] && inputs+=("$(realpath "$corpus/$target")")
  done
  [ -d "$source_dir/fuzz/seeds/$name" ] && inputs+=("$source_dir/fuzz/seeds/$name")
  [ -d "$seeds/$name" ] && inputs+=("$seeds/$name")
  [ -d "$source_dir/fuzz/regressions/$name" ] && inputs+=("$source_dir/fuzz/regressions/$name")
  [ ${#inputs[@]} -gt 0 ] || continue
  binaries+=("$binary")
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$binary" -runs=0 -timeout=60 -rss_limit_mb=4096 "${inputs[@]}" \
    >"$profiles/$target.log" 2>&1 || echo "note: $target ended with an error (see $profiles/$target.log)"
done
# The program itself, never run here, so that every line it has counts, also those of files
# that no target links.
[ -x "$build/src/zorbe-mp3" ] && binaries+=("$build/src/zorbe-mp3")
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
objects=("${binaries[0]}")
for binary in "${binaries[@]:1}"; do objects+=(-object "$binary"); done
llvm-cov export -summary-only -instr-profile="$profiles/merged.profdata" "${objects[@]}" >"$profiles/summary.json"
# Headers come in through the include views' links; each file counts once, under src/.
python3 - "$profiles/summary.json" "$source_dir/src/" <<'END'
import collections, json, os, sys
data = json.load(open(sys.argv[1]))
prefix = sys.argv[2]
count, covered = collections.Counter(), collections.Counter()
seen = set()
for f in data["data"][0]["files"]:
    name = os.path.realpath(f["filename"])
    if not name.startswith(prefix) or name in seen:
        continue
    seen.add(name)
    folder = name[len(prefix):].split("/")[0]
    lines = f["summary"]["lines"]
    count[folder] += lines["count"]
    covered[folder] += lines["covered"]
print("| folder | lines | covered | % |")
print("|---|---:|---:|---:|")
for folder in sorted(count):
    print(f"| {folder} | {count[folder]} | {covered[folder]} | {100 * covered[folder] / count[folder]:.1f} |")
total, hit = sum(count.values()), sum(covered.values())
print(f"| all of src/ | {total} | {hit} | {100 * hit / total:.1f} |")
END
