#!/usr/bin/env bash
# Runs every libFuzzer harness for a few seconds on a copy of its seed corpus, as many at once as
# there are CPUs. The harnesses are built in the checking tree of Scripts/test.sh (clang,
# AddressSanitizer + UndefinedBehaviorSanitizer, coverage for the fuzzer), so after that script this
# compiles nothing new. Usage: Tests/Fuzz/run.sh [seconds per harness, default 15]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-15}
build_dir=${BUILD_DIR:-build-check}

[ -f "$build_dir/CMakeCache.txt" ] || cmake --preset check -B "$build_dir"
cmake --build "$build_dir" --target fuzz_harnesses

export LSAN_OPTIONS="suppressions=$PWD/Tests/Sanitizers/lsan.supp" seconds
run_one() {
  local harness=$1 name work seeds status=0
  name=$(basename "$harness")
  work=$(mktemp -d)
  seeds="Tests/Fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  # The harnesses' stores, settings and caches go in the run's folder, never the user's.
  XDG_DATA_HOME="$work.home/data" XDG_CONFIG_HOME="$work.home/config" XDG_CACHE_HOME="$work.home/cache" \
  "$harness" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 "$work" >"$work.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -60 "$work.log"
    echo "fuzz: $name failed"
  else
    echo "fuzz: $name ran ${seconds}s"
  fi
  rm -rf "$work" "$work.log" "$work.home"
  return "$status"
}
export -f run_one

shopt -s nullglob
harnesses=()
for harness in "$build_dir"/Tests/Fuzz/fuzz_*; do
  [ -f "$harness" ] && [ -x "$harness" ] && harnesses+=("$harness")
done
[ ${#harnesses[@]} -gt 0 ] || { echo "fuzz: no harnesses in $build_dir/Tests/Fuzz"; exit 1; }
# One harness per CPU; any failure fails the run (after the others finish).
printf '%s\n' "${harnesses[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$1"' _ {}
