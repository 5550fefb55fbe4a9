#!/usr/bin/env bash
# Builds Notewrighter and runs every test:
#   1. the Tuttora build with all tests,
#   2. the Chordane build with all tests, and a build of the programs without tests,
#   3. the engine's and the bridge's tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Set NW_TEST_QUICK=1 to run only the first step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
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

build build/sanitize -DNOTEWRIGHTER_SANITIZE=ON -DNOTEWRIGHTER_BUILD_FRONTEND=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build/sanitize -L 'engine|bridge'
