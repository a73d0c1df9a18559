#!/usr/bin/env bash
# Installs what is missing, builds the library and its tests, and runs every test.
# KVXIO_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
SAN=${KVXIO_SANITIZE:-OFF}
BUILD=${KVXIO_BUILD_DIR:-build}
if [ "$SAN" = "ON" ]; then BUILD=${KVXIO_BUILD_DIR:-build-asan}; fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVXIO_SANITIZE="$SAN"
cmake --build "$BUILD" -j "${KVXIO_JOBS:-$(nproc)}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j "${KVXIO_JOBS:-$(nproc)}"
