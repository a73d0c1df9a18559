#!/usr/bin/env bash
# Installs what is missing, builds the library and the demo host, and runs the demo on a
# simulated capture bridge. Arguments go to the demo (--real: the machine's capture devices).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${KVXIO_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "${KVXIO_JOBS:-$(nproc)}" --target kvxio_demo
"$BUILD/examples/kvxio_demo" "$@"
