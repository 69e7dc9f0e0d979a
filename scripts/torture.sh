#!/usr/bin/env bash
# The torture run of the embedded queue manager for long, as before a change to the store lands:
#   scripts/torture.sh [SECONDS [MQI_TORTURE OPTIONS...]]    (SECONDS defaults to 3600)
# Builds the Release tree with assertions when needed, then runs mqi_torture (tests/mqi/torture)
# in rounds of TORTURE_ROUND_SECONDS (300 by default) until SECONDS have passed: the analysis
# holds every record of a round in memory (about 300 MB a minute here), so an hour is checked as
# rounds, each with its own store, drain and analysis. A round fails on any fault it finds, on a
# call of over 1 s with no stopped writer-lock holder to blame, and on a persistent commit held
# over 250 ms by a stopped syncer; the first that fails ends the run and keeps its files. Further
# options go to mqi_torture as they are (--producers, --consumers, --seed, --keep).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$root/build}/torture
seconds=${1:-3600}
round=${TORTURE_ROUND_SECONDS:-300}
for n in "$seconds" "$round"; do
  case "$n" in
    '' | *[!0-9]* | 0) echo "usage: $0 [SECONDS [MQI_TORTURE OPTIONS...]] (TORTURE_ROUND_SECONDS > 0)" >&2; exit 2 ;;
  esac
done
shift $(($# > 0 ? 1 : 0))

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXLINK_ASSERTIONS=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target mqi_torture torture_worker

left=$seconds
rounds=0
while [ "$left" -gt 0 ]; do
  this=$((left < round ? left : round))
  rounds=$((rounds + 1))
  echo "==> round $rounds: $this s ($((left - this)) s after it)"
  "$build/tests/mqi/torture/mqi_torture" --seconds "$this" --stall-limit-ms 1000 --syncer-bound-ms 250 "$@"
  left=$((left - this))
done
echo "torture: $rounds rounds, $seconds s, no fault found"
