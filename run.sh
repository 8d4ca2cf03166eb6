#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it. Today the client sets up the memory
# manager, the command line and the platform layer, shuts them down and exits with status 0;
# arguments are passed to it as its command line.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}" --target client
exec ./build/Classes/client "$@"
