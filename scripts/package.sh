#!/usr/bin/env bash
# Builds the Debian package of the client and the service (RelWithDebInfo in
# build/, binaries stripped); cpack names the .deb it wrote in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target package -j "$(nproc)"
