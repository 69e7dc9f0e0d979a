#!/usr/bin/env bash
# bench/fieldmap/callgrind.sh BENCH_BINARY
# Instructions per message, which unlike times repeat from run to run: each case runs 1 and 101
# times under callgrind, and the difference divided by 100 leaves out start-up and the first
# body's set-up.
set -euo pipefail
bin=${1:?usage: callgrind.sh path/to/fieldmap_bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bin" --instructions "$1" "$2" \
    >/dev/null 2>"$tmp/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/log"
}
declare -A per
for c in pugixml roundtrip; do
  per[$c]=$(( ($(instructions "$c" 101) - $(instructions "$c" 1)) / 100 ))
  echo "$c: ${per[$c]} instructions per message"
done
awk -v a="${per[roundtrip]}" -v b="${per[pugixml]}" \
  'BEGIN { printf "format+parse / pugixml parse alone = %.2f (instructions)\n", a / b }'
