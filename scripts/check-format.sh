#!/usr/bin/env bash
# Checks every C++ file git tracks against the repository's .clang-format and
# names those that differ; exits non-zero when any does.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format them in place instead
# CLANG_FORMAT names the program when it is not `clang-format` on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$clang_format" -i -- "${files[@]}"
  exit 0
fi

bad=0
for f in "${files[@]}"; do
  if ! "$clang_format" --dry-run -Werror -- "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=$((bad + 1))
  fi
done
if [ "$bad" -ne 0 ]; then
  echo "$bad of ${#files[@]} files differ from .clang-format; scripts/check-format.sh --fix formats them"
  exit 1
fi
echo "all ${#files[@]} files match .clang-format"
