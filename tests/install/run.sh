#!/usr/bin/env bash
# run.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 work=$3 cc=$4
rm -rf "$work"
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libcourier.so' -printf '%h\n' | head -n1)
[ -n "$libdir" ] || { echo "libcourier.so not installed"; exit 1; }
test -f "$prefix/include/vxlink/courier.h"
readelf -d "$libdir/libcourier.so" | grep -q 'SONAME.*libcourier.so.2' || { echo "no SONAME"; exit 1; }

echo "-- CMake consumer"
cmake -S "$source" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake-build/consumer"

echo "-- pkg-config consumer"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/consumer-pc" "$source/consumer.c" $(pkg-config --cflags --libs courier)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
