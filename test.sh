#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest,
# once normally and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs each fuzz target for a short while when clang is there.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # The whole run gets a private session bus, so no test reaches the user's keyring.
  dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${VELMORA_SKIP_SANITIZE:-0}" != "1" ]; then
  # Leak reports are off: Qt keeps process-lifetime allocations that are not faults.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON
fi

if command -v clang++ >/dev/null 2>&1; then
  ./scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-20}"
else
  echo "test.sh: clang++ not found; the fuzz targets were not run" >&2
fi
