#!/usr/bin/env bash
# Fails when a C++ source file of the repository is not in the layout that
# .clang-format gives it. Run with --fix to lay the files out.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run -Werror "${files[@]}" 2>"$report"; then
  grep -E '^[^ ].*: (error|warning):' "$report" | cut -d: -f1 | sort -u | sed 's/^/not laid out by .clang-format: /'
  echo "Run: bash scripts/check-format.sh --fix"
  exit 1
fi
