#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a C consumer against it twice:
# with pkg-config and with CMake's find_package. Both must link and run.
set -euo pipefail
BUILD=$1
SRC=$(cd "$(dirname "$0")" && pwd)
SAN_FLAGS=${2:-}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cmake --install "$BUILD" --prefix "$TMP/prefix" > "$TMP/install.log"
LIBDIR=$(dirname "$(find "$TMP/prefix" -name 'libkvxio.so' | head -n1)")
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
# The library exports the header's functions and the platform layer's two entry points, nothing
# else.
HEADER="$TMP/prefix/include/kvxio.h"
unexpected=""
for sym in $(nm -D --defined-only "$LIBDIR/libkvxio.so" | awk '{print $3}'); do
  case "$sym" in
    _ZN3kvx8platform14simUvcRegistryEv|_ZN3kvx8platform12currentClockEv) continue ;;
  esac
  grep -Eq "^KVXIO_API .*[ *]$sym\(" "$HEADER" || unexpected="$unexpected $sym"
done
if [ -n "$unexpected" ]; then echo "unexpected exports:$unexpected"; exit 1; fi
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $SAN_FLAGS "$SRC/consumer.c" -o "$TMP/consumer_pc" \
  $(pkg-config --cflags --libs kvxio)
LD_LIBRARY_PATH="$LIBDIR" "$TMP/consumer_pc"
cmake -S "$SRC" -B "$TMP/cm" -G Ninja -DCMAKE_PREFIX_PATH="$TMP/prefix" \
  -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$SAN_FLAGS" > "$TMP/cm.log"
cmake --build "$TMP/cm" > "$TMP/cmb.log"
LD_LIBRARY_PATH="$LIBDIR" "$TMP/cm/consumer_cmake"
# The header must also serve a C++ host: the same consumer built and run as C++.
# shellcheck disable=SC2046
c++ -x c++ -std=c++17 -Wall -Wextra -Werror $SAN_FLAGS "$SRC/consumer.c" -x none -o "$TMP/consumer_cxx" \
  $(pkg-config --cflags --libs kvxio)
LD_LIBRARY_PATH="$LIBDIR" "$TMP/consumer_cxx"
echo "install consumer: ok"
