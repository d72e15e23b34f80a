#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each one for
# SECONDS (default 20) on a copy of its seed corpus (tests/fuzz/corpus/<name>).
# A crash or a broken round trip fails the run; the input that caused it is
# left in build-fuzz/artifacts/. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
dir=build-fuzz
targets=(fuzz_master_line fuzz_master_file fuzz_record_change fuzz_fetch_answer fuzz_answer_bodies fuzz_cp932
         fuzz_text_routines fuzz_text_search fuzz_form_codec fuzz_multipart)
if [ $# -gt 0 ]; then targets=("$@"); fi

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# Some targets save Master.dat on every input; a memory file system makes the
# flush to disk cheap. A target that crashes leaves its folder behind there.
tmp=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/vm-fuzz-run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/artifacts"
failed=()
for t in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/${t#fuzz_}
  work="$dir/corpus/$t"
  rm -rf "$work" && mkdir -p "$work"
  cp "$seeds"/* "$work"/
  log="$dir/artifacts/$t.log"
  echo "fuzz: $t for ${seconds}s"
  if "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/artifacts/$t-" -print_final_stats=1 "$work" >"$log" 2>&1; then
    grep -h '^stat::number_of_executed_units' "$log" | sed "s/^/  /"
  else
    echo "fuzz: $t FAILED; see $log and the input in $dir/artifacts/" >&2
    grep -E 'ERROR|fuzz check failed|runtime error' "$log" | head -5 >&2 || true
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
