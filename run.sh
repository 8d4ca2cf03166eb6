#!/usr/bin/env bash
# Installs what is missing, builds the client and the sample project (build/sample) and runs
# the client. The client runs on the sample ("-bundle-path build/sample") unless the arguments,
# which are passed on, name a -bundle-path of their own (./run.sh -vrmode cardboard).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "${JOBS:-$(nproc)}" --target client sample
case " $* " in
  *" -bundle-path "*) ;;
  *) set -- -bundle-path build/sample "$@" ;;
esac
exec ./build/Classes/client "$@"
