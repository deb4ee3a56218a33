#!/usr/bin/env bash
# Installs what the program needs, builds it and runs it with the given arguments: in a window, or,
# where no display is available, headless, writing the first screen to movie-browser.png.
set -euo pipefail
cd "$(dirname "$0")/.."

Scripts/setup.sh
build_dir=${BUILD_DIR:-build}
# The compiler and the batches of files compiled together are the test build's, the ones CI checks
# with warnings as errors; batches also make a first build faster.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMB_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 >/dev/null
cmake --build "$build_dir" --target movie-browser
program="$build_dir/App/movie-browser"

headless=no
for argument in "$@"; do
  case "$argument" in --headless|--tour|--help|-h) headless=yes ;; esac
done
if [ "$headless" = no ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display available; running headless and writing the first screen to movie-browser.png"
  exec "$program" --headless "$@" --snapshot movie-browser.png
fi
exec "$program" "$@"
