#!/usr/bin/env bash
# Builds every libFuzzer harness with clang and runs each one for a few seconds on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-15}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMB_FUZZ=ON \
  -DMB_TESTS_ONLY=ON -DBUILD_TESTING=OFF -DMB_SANITIZE=address,undefined -DMB_WERROR=ON
cmake --build build-fuzz

shopt -s nullglob
export LSAN_OPTIONS="suppressions=$PWD/Tests/Sanitizers/lsan.supp"
for harness in build-fuzz/Tests/Fuzz/fuzz_*; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness")
  seeds="Tests/Fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  "$harness" -max_total_time="$seconds" -max_len=65536 -print_final_stats=0 "$work" >"$work.log" 2>&1 || {
    tail -60 "$work.log"; echo "fuzz: $name failed"; exit 1; }
  rm -rf "$work" "$work.log"
done
