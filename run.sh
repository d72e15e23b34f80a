#!/usr/bin/env bash
# Installs what is missing, builds the client (RelWithDebInfo, in build/),
# starts the local service when the tree has it, and opens the client.
# The client runs in ${XDG_DATA_HOME:-~/.local/share}/Velmora, so its message
# store (Data/Master.dat), ATTACH and Logfile.log land there.
set -euo pipefail
cd "$(dirname "$0")"
repo=$PWD

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  exit 1
fi

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(velmora)
with_service=0
if [ -x scripts/start-service.sh ] && [ -f service/CMakeLists.txt ]; then
  targets+=(velmora-service)
  with_service=1
fi
cmake --build build --target "${targets[@]}" -j "$(nproc)"

if [ "$with_service" = 1 ]; then
  ./scripts/start-service.sh "$repo/build/service/velmora-service"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/Velmora"
mkdir -p "$data"
# One client per folder: a second one would be refused by the client anyway.
if ./scripts/client-running.sh "$data"; then
  echo "run.sh: a Velmora client is already running on $data; not starting another." >&2
  exit 1
fi
cd "$data"
exec "$repo/build/src/app/velmora"
