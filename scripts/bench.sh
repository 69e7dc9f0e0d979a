#!/usr/bin/env bash
# Builds the Release tree and runs every benchmark program under its bench/ folder, each of which
# measures its baselines in the same run and prints its ratios.
#   scripts/bench.sh           quick run (the mqi depth benchmark with 100,000 messages, scaling
#                              runs of 2 s, each repeated 3 times for its median; a browse or dump
#                              of a deep queue stopped after 60 s)
#   scripts/bench.sh --full    full sizes (1,000,000 messages of 1 KiB on one queue, runs of 5 s,
#                              browses and dumps stopped after 900 s)
# Settings (environment): MQI_SCALE_SECONDS, the length of a scaling run; MQI_BENCH_CASE_SECONDS,
# when a browse or dump of the deep queue is stopped; MONITOR_BENCH_SAMPLES, the monitor's samples
# measured at each depth of its alert queue.
# A throwaway RabbitMQ broker (scripts/test-broker.sh) serves the broker backend's baselines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$root/build}/bench
full=0
[ "${1:-}" = "--full" ] && full=1

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVXLINK_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"

# One throwaway broker for every program that measures the broker backend, stopped however the
# run ends; an address already given (MQI_TEST_AMQP_URL) is used as it is.
# shellcheck source=scripts/brokers.sh
. "$root/scripts/brokers.sh"
if [ -z "${MQI_TEST_AMQP_URL:-}" ]; then start_broker single; fi

status=0
while IFS= read -r program; do
  echo "==> $(basename "$program")"
  args=()
  case "$(basename "$program")" in
    mqi_bench) [ $full -eq 1 ] && args+=(--depth=1000000) ;;
    mqi_scale_bench)
      args+=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
      export MQI_SCALE_SECONDS=${MQI_SCALE_SECONDS:-$([ $full -eq 1 ] && echo 5 || echo 2)} ;;
    mqi_browse_bench)
      export MQI_BENCH_CASE_SECONDS=${MQI_BENCH_CASE_SECONDS:-$([ $full -eq 1 ] && echo 900 || echo 60)} ;;
  esac
  # Not from the list being read: a program (or a broker it starts) that reads its input would eat it.
  "$program" "${args[@]}" </dev/null || status=1
done < <(find "$build/bench" -type f -executable -name '*_bench' | sort)
exit $status
