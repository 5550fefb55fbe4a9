#!/usr/bin/env bash
# Builds the CUE sheet fuzz target with clang's libFuzzer (Debian: clang and
# libclang-rt-14-dev) under AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs it for the given seconds, starting from the kept cases of the CD tests.
# Usage: tools/fuzz/cue_sheet_fuzz.sh <work folder> [seconds]
# With NW_CUE_FUZZ_TOC=1 it fuzzes TOC files (.toc) instead; the scratch
# folder is where the inputs are written and the working folder of the run,
# from which libcdio opens a TOC file's relative names.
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
printf 'CD_DA\nTRACK AUDIO\nFILE "disc.bin" 0 00:01:00\nTRACK AUDIO\nAUDIOFILE "disc.bin" 00:01:00\nTRACK MODE1_RAW\nDATAFILE "b.bin"\nISRC "DEABC0000001"\nCD_TEXT {\n LANGUAGE 0 {\n  TITLE "x"\n }\n}\n' \
  >"$work/corpus/good.toc"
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
"CD_DA"
"AUDIOFILE"
"DATAFILE"
"MODE1_RAW"
"MODE2_RAW"
"MODE2_FORM_MIX"
"SILENCE"
"START"
"CD_TEXT"
"LANGUAGE"
"{"
"}"
"//"
DICT
# libcdio loses memory on many TOC files it refuses, which is no finding here.
if [ -n "${NW_CUE_FUZZ_TOC:-}" ]; then export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"; fi
cd "$scratch"
"$work/cue_sheet_fuzz" -dict="$work/cue.dict" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/findings/" "$work/corpus"
