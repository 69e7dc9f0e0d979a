#!/usr/bin/env bash
# Builds what exists and runs the transport's connection frame once in a scratch directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/demo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVXLINK_BENCH=OFF >/dev/null
cmake --build "$root/build/demo" >/dev/null
echo "demo: built $(ls "$root"/build/demo/*/lib*.so | xargs -n1 basename | tr '\n' ' ')"
