#!/usr/bin/env bash
# Builds the Release tree and runs every benchmark program under its bench/ folder, each of which
# measures its baselines in the same run and prints its ratios.
#   scripts/bench.sh           quick run (the mqi depth benchmark with 100,000 messages)
#   scripts/bench.sh --full    full sizes (1,000,000 messages of 1 KiB on one queue)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$root/build}/bench
full=0
[ "${1:-}" = "--full" ] && full=1

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXLINK_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

status=0
while IFS= read -r program; do
  echo "==> $(basename "$program")"
  args=()
  case "$(basename "$program")" in
    mqi_bench) [ $full -eq 1 ] && args+=(--depth=1000000) ;;
  esac
  "$program" "${args[@]}" || status=1
done < <(find "$build/bench" -type f -executable -name '*_bench' | sort)
exit $status
