#!/usr/bin/env bash
# Builds Notewrighter (Tuttora edition) and runs the main job: the front end
# converts a sample project unattended, as a script would run it
# (nWtmrs "/prf=<project>" "/log=<file>"), with no window to answer, and says
# where the MIDI file went. Its exit status is the program's: 0 when the
# project was converted.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
build=${NW_RUN_BUILD:-build/tuttora}
cmake -S . -B "$build" -G Ninja -DNOTEWRIGHTER_EDITION=tuttora >/dev/null
cmake --build "$build" -j "$(nproc)"

# A copy of a sample project with its recording: the MIDI file is written beside it.
demo="$root/$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
sample="$root/$build/share/notewrighter/Samples/Sugarplum Fairy"
cp "$sample.npr" "$sample.wav" "$demo/"
project="$demo/Sugarplum Fairy.npr"
log="$demo/log.txt"

if "$build/bin/nWtmrs" "/prf=$project" "/log=$log"; then
  echo "Log: $(tail -n 1 "$log")"
else
  status=$?
  echo "The conversion did not complete (exit status $status); the log says:" >&2
  tail -n 1 "$log" >&2 || true
  exit "$status"
fi
