#!/usr/bin/env bash
# Checks that the C++ sources are laid out by .clang-format, then builds
# Notewrighter and runs every test:
#   1. the Tuttora build with all tests,
#   2. the Chordane build with all tests, and a build of the programs without tests,
#   3. every test of the Tuttora build again under AddressSanitizer and
#      UndefinedBehaviorSanitizer,
#   4. the platform layer's tests (capture, playback, the decoder worker, the
#      process reaper, the clock, the MIDI file player) under ThreadSanitizer.
# Set NW_TEST_QUICK=1 to run only the first step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/check-format.sh

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" ${NW_BUILD_TARGETS:+--target $NW_BUILD_TARGETS}
}
run_tests() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
}

build build/tuttora -DNOTEWRIGHTER_EDITION=tuttora -DNOTEWRIGHTER_WERROR=ON
run_tests build/tuttora

if [ "${NW_TEST_QUICK:-0}" = "1" ]; then exit 0; fi

build build/chordane -DNOTEWRIGHTER_EDITION=chordane -DNOTEWRIGHTER_WERROR=ON
run_tests build/chordane

# A packager's build: the programs alone, without any test.
build build/no-tests -DNOTEWRIGHTER_BUILD_TESTS=OFF -DNOTEWRIGHTER_WERROR=ON

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build build/sanitize -DNOTEWRIGHTER_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_tests build/sanitize -LE frontend
# Qt, fontconfig and the platform plugin keep allocations for the life of the
# process: leaks are looked for in the tests above, not in the front end's.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 run_tests build/sanitize -L frontend

# Only the platform layer: its tests and nothing else are built in this tree.
NW_BUILD_TARGETS=nw_tests_platform build build/tsan -DNOTEWRIGHTER_TSAN=ON -DNOTEWRIGHTER_BUILD_FRONTEND=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" run_tests build/tsan -L platform
