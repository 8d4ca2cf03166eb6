#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on the bundled sample project.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}" --target client
exec ./build/Classes/client "$@"
