#!/bin/bash
# Builds the long recording benchmark in a Release tree and runs it:
#   bash tools/long_wav_bench/run.sh [BUILD_DIR] [benchmark options...]
# BUILD_DIR defaults to build/bench beside this checkout's sources; the
# options go to long_wav_bench (default: 1, 60 and 180 minutes in /tmp).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build/bench}
shift || true
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNOTEWRIGHTER_BUILD_TESTS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j4 --target long_wav_bench >/dev/null
exec "$build_dir/bin/long_wav_bench" "$@"
