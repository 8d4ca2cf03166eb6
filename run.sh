#!/usr/bin/env bash
# Installs what is missing, builds the client and the sample project (build/sample) and runs
# the client. Without arguments the client runs on the sample ("-bundle-path build/sample");
# arguments, when given, are passed to it as its whole command line instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}" --target client sample
if [ "$#" -eq 0 ]; then
  set -- -bundle-path build/sample
fi
exec ./build/Classes/client "$@"
