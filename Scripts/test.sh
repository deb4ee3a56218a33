#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test. The tree is the "check"
# preset of CMakePresets.json (build-check/): clang, AddressSanitizer + UndefinedBehaviorSanitizer,
# warnings as errors, and the fuzzing harnesses built alongside. Set BUILD_DIR to use another folder.
set -euo pipefail
cd "$(dirname "$0")/.."

Scripts/setup.sh
build_dir=${BUILD_DIR:-build-check}
cmake --preset check -B "$build_dir"
cmake --build "$build_dir"
# The test programs carry their sanitizer settings (Tests/Main.cpp); the environment may override them.
# Their reports' stacks come unsymbolized, so that a report never waits on a symbolizer: the filter
# names the frames of the output of failed tests.
# Twice as many suites at once as CPUs: the long ones spend about half their time waiting on the hosts
# and programs they start (time-outs, slow hosts), and at one per CPU those CPUs sat idle.
ctest --test-dir "$build_dir" --output-on-failure -j "$((2 * $(nproc)))" 2>&1 | python3 Scripts/symbolize_stacks.py
