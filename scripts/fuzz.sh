#!/usr/bin/env bash
# scripts/fuzz.sh NAME SECONDS
# Builds the project with clang in a build directory of its own, with libFuzzer's instrumentation
# and the sanitizers over the libraries (VXLINK_LIBFUZZER, tests/fuzz/CMakeLists.txt; the broker
# backend left out, as no target reaches it), and runs
# fuzz_NAME for about SECONDS seconds, starting from the seed corpus. NAME is one of: reader and
# roundtrip (the record mapping), init (initialization file), descriptors (limit descriptor
# files and every format), limit_parsers (the four limit parsers and every getter), fx_message
# (header split and FX-rate parse), mqsc (the admin command language), mqsc_run (the same run
# against a scratch embedded queue manager), decode (admin decode), load (the dump file that
# mqadmin load reads), monitor_http (the monitor's request parsing and answers).
# A crash, a sanitizer report or a broken invariant fails the script and leaves the input that
# caused it under the build directory's artifacts/.
set -euo pipefail
name=${1:?usage: fuzz.sh NAME SECONDS}
seconds=${2:?usage: fuzz.sh NAME SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${FUZZ_BUILD_DIR:-${BUILD_ROOT:-$root/build}/fuzz}
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DVXLINK_ASSERTIONS=ON -DVXLINK_SANITIZE=ON -DVXLINK_BENCH=OFF -DMQI_WITH_AMQP=OFF \
  -DVXLINK_LIBFUZZER=ON -DCMAKE_CXX_FLAGS="-g -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$dir" -j "$jobs" --target "fuzz_$name"

seeds="$root/tests/fuzz/corpus/$name"
[ -d "$seeds" ] || { echo "fuzz.sh: no seed corpus $seeds" >&2; exit 2; }
corpus="$dir/corpus/$name"   # inputs found by earlier runs; the seeds stay untouched
mkdir -p "$corpus" "$dir/artifacts"

echo "==> fuzz $name for ${seconds}s"
ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} \
  "$dir/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" "$corpus" "$seeds"
