#!/usr/bin/env bash
# The credit part of the demo: a limit server for each request queue type and a credit client run
# as separate processes through an embedded queue manager; a credit issue, an amendment, a facility
# query answered with several rows and a deletion travel to the servers and back.
#
#   scripts/demo_credit.sh BUILD_DIR STORE_DIR WORK_DIR
#
# BUILD_DIR is a configured build directory of this project (the programs are built there if they
# are missing), STORE_DIR the queue managers' store (queue manager LIMQM is created in it), WORK_DIR
# an empty directory for the working directories of the processes. Prints each request and
# response; exits 0 only when every response arrived and matches its request.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR STORE_DIR WORK_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
export MQI_STORE_DIR=$2
work=$3
mkdir -p "$MQI_STORE_DIR" "$work"
work=$(cd "$work" && pwd)

cmake --build "$build" -j "${JOBS:-2}" --target mqadmin limit_client limit_server >/dev/null
mqadmin="$build/tools/mqadmin/mqadmin"
client="$build/examples/vxlink-limit_client"
server="$build/examples/vxlink-limit_server"
config="$root/examples/config/limit"

echo "==> queue manager LIMQM with the limit queues"
"$mqadmin" create LIMQM >/dev/null
"$mqadmin" run LIMQM "$config/limit_queues.mqsc" >/dev/null

# A working directory for one process: the descriptor files, apinit_limit.dat with its queue
# type, and the transport's initialization file of its side.
lay_out() {
  local dir="$work/$1" trantyp=$2 side=$3
  mkdir -p "$dir"
  cp "$config"/*_desc.dat "$config/facilities.csv" "$dir/"
  sed "s/^TRANTYP=.*/TRANTYP=$trantyp/" "$config/apinit_limit.dat" >"$dir/apinit_limit.dat"
  cp "$config/tpinit_vx_$side.dat" "$dir/tpinit_vx.dat"
}
# Runs a program in its working directory; the transport's size traces are left out.
in_dir() {
  local dir="$work/$1"; shift
  (cd "$dir" && exec env TPINITFILEDIR="$dir/" TPLOGFILEDIR="$dir/" "$@")
}
quiet() { grep --line-buffered -v -e '^Setting msg size' -e 'realloc in tpSetMaxMsgSize' || true; }

lay_out client ISS client
pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
trap stop_servers EXIT
for type in ISS AMD INQ; do
  lay_out "server-$type" "$type" server
  dir="$work/server-$type"
  (cd "$dir" && exec env TPINITFILEDIR="$dir/" TPLOGFILEDIR="$dir/" "$server" --approve-below 5000000 \
    --facilities facilities.csv --dead-letter LIM_DEAD_LETTER_QUE --queue "$type" LIM 001) \
    >"$work/server-$type.out" &
  pids+=($!)
done
echo "==> limit servers for ISS, AMD and INQ started"

echo "==> the client sends an issue, an amendment, a facility query and a deletion"
status=0
out=$(in_dir client "$client" --id CR --amount 250000 --wait 30 issue amend query delete | quiet) || status=$?
echo "$out"
stop_servers
for type in ISS AMD INQ; do
  echo "==> limit server $type"
  quiet <"$work/server-$type.out"
done

expect() {
  if ! grep -q -- "$1" <<<"$out"; then
    echo "demo_credit: FAILED: no line matching [$1]"
    status=1
  fi
}
expect '^response issue CR1 141 CRISSRESP APPROVED key=CRD001CR1$'
expect '^response amend CR2 141 CRAMDRESP APPROVED key=CRD001CR2$'
expect '^response query CR3 140 FACRESP - key=CRD001CR3$'
expect '^  row 3 RSFACILITYID=FAC003'
expect '^response delete CR4 141 CRDELRESP DELETED key=CRD001CR4$'
expect '^done 4 4$'
for type in ISS AMD INQ; do
  grep -q '^stopped$' "$work/server-$type.out" || { echo "demo_credit: FAILED: server $type did not stop cleanly"; status=1; }
done
if [ "$status" -eq 0 ]; then
  echo "demo_credit: all 4 responses arrived and match their requests"
else
  echo "demo_credit: FAILED"
fi
exit "$status"
