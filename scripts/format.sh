#!/usr/bin/env bash
# Formats the tree's C++ files with clang-format 16 and its .clang-format:
#   bash scripts/format.sh          rewrites every file that differs
#   bash scripts/format.sh --check  changes nothing; lists the files that differ and exits with 1 if any do
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
case "${1:-}" in
  "")
    clang-format-16 -i -- "${files[@]}"
    ;;
  --check)
    # One run over all files; each difference is reported as "file:line:col: error: …".
    if ! report=$(clang-format-16 --dry-run --Werror -- "${files[@]}" 2>&1); then
      echo "These files differ from .clang-format; run: bash scripts/format.sh" >&2
      grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: bash scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
