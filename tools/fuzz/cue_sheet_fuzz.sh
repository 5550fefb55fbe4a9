#!/usr/bin/env bash
# Builds the CUE sheet fuzz target with clang's libFuzzer (Debian: clang and
# libclang-rt-14-dev) under AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs it for the given seconds, starting from the kept cases of the CD tests.
# Usage: tools/fuzz/cue_sheet_fuzz.sh <work folder> [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:?work folder}"
seconds="${2:-300}"
mkdir -p "$work/corpus" "$work/findings"
work="$(cd "$work" && pwd)"
# The sheets are written in a scratch folder inside the work folder, removed
# however the run ends.
scratch="$(mktemp -d "$work/scratch.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export NW_CUE_FUZZ_SCRATCH="$scratch"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/platform" "$root/tools/fuzz/cue_sheet_fuzz.cpp" "$root/platform/cd/cue_sheet.cpp" \
  "$root/platform/cd/drives.cpp" $(pkg-config --cflags --libs libcdio) -o "$work/cue_sheet_fuzz"
cp "$root"/platform/cd/tests/cue/*.cue "$work/corpus/"
printf 'FILE "disc.bin" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:01:30\nTRACK 03 MODE1/2352\nINDEX 01 00:02:00\n' \
  >"$work/corpus/good.cue"
cat >"$work/cue.dict" <<'DICT'
"FILE"
"TRACK"
"INDEX"
"AUDIO"
"BINARY"
"MODE1/2352"
"MODE2/2352"
"MODE1/2048"
"\"disc.bin\""
"\"b.bin\""
"PREGAP"
"POSTGAP"
"FLAGS"
"ISRC"
"CATALOG"
"REM"
"TITLE"
"PERFORMER"
"SONGWRITER"
"CDTEXTFILE"
"00:00:00"
" 99 "
" 01 "
"\x0a"
DICT
cd "$work"
./cue_sheet_fuzz -dict=cue.dict -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=findings/ corpus
