#!/usr/bin/env bash
# Runs every benchmark program of a build tree once, briefly (MB_BENCHMARK_ONCE: one iteration of each
# benchmark, BenchmarkRuns.h), to see that each still runs: a benchmark that aborts, reports a failure
# (SkipWithError), is missing from the tree or leaves a sanitizer report fails the run. CI runs them in
# the check tree (Scripts/test.sh builds them), so after that script this compiles nothing new; the
# figures of such a run mean nothing (sanitizers, one iteration). As many programs at once as there
# are CPUs, each with a home of its own, so that nothing is left in the user's.
# Usage: Benchmarks/run_once.sh   (BUILD_DIR: the tree, default build-check)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-check}

[ -f "$build_dir/CMakeCache.txt" ] || cmake --preset check -B "$build_dir"

export MB_BENCHMARK_ONCE=1
# As the test programs set them (Tests/Main.cpp): reports stop the program, stacks unsymbolized (named
# afterwards by Scripts/symbolize_stacks.py), leaks of system libraries suppressed. The sample media
# the content host makes are the tree's own, shared with its tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:handle_abort=1:symbolize=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:symbolize=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/Tests/Sanitizers/lsan.supp}"
export MB_REACHABILITY_PROBE_HOST="${MB_REACHABILITY_PROBE_HOST:-0.0.0.0}"
export MB_SHARED_CACHE_ROOT="${MB_SHARED_CACHE_ROOT:-$PWD/$build_dir/test-cache}"
mkdir -p "$MB_SHARED_CACHE_ROOT"

run_one() {
  local program=$1 name home status=0 began
  name=$(basename "$program")
  home=$(mktemp -d)
  began=$(date +%s)
  if [ ! -x "$program" ]; then
    echo "benchmark: $name was not built"
    rm -rf "$home"
    return 1
  fi
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$program" >"$home.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -80 "$home.log" | python3 Scripts/symbolize_stacks.py
    echo "benchmark: $name failed (exit $status)"
  else
    echo "benchmark: $name ran once in $(( $(date +%s) - began )) s"
  fi
  rm -rf "$home" "$home.log"
  return "$status"
}
export -f run_one

# One program per source file of Benchmarks/ (BenchmarkMain.cpp is their main), the slowest first (a
# minute or more each in the check tree), so that no long one starts last and runs alone.
slowest=(TourMemoryBenchmark BrowsingScreensBenchmark ItemCacheBenchmark ListFeedBuildBenchmark)
names=("${slowest[@]}")
for source in Benchmarks/*.cpp; do
  name=$(basename "$source" .cpp)
  [[ "$name" = BenchmarkMain || " ${slowest[*]} " = *" $name "* ]] || names+=("$name")
done
# Any failure fails the run, after the others have finished.
printf "$build_dir/Benchmarks/%s\n" "${names[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$1"' _ {}
