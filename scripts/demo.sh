#!/usr/bin/env bash
# The demo: FX rates sent by one process and received by another through an embedded queue manager,
# then credit requests answered by limit servers (scripts/demo_credit.sh).
# Installs what is missing, builds into build/demo, creates a queue manager in a temporary store,
# defines the queues of examples/fx_queues.mqsc, lays out a working directory for each side with the
# files of examples/config, sends a handful of rates and receives them. Prints the rates, the depth of
# the rate queue before and after, and the tail of both daily logs. Exits 0 only when every rate sent
# arrived; everything temporary is removed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/demo"

"$root/scripts/deps.sh"
echo "==> building into build/demo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVXLINK_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target mqadmin fx_send fx_receive >/dev/null
mqadmin="$build/tools/mqadmin/mqadmin"
fx_send="$build/examples/vxlink-fx_send"
fx_receive="$build/examples/vxlink-fx_receive"

work=$(mktemp -d /tmp/vxlink-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
export MQI_STORE_DIR="$work/store"
config="$root/examples/config"
mkdir -p "$work/sender" "$work/receiver"
cp "$config/tpinit_vx_send.dat" "$work/sender/tpinit_vx.dat"
cp "$config/apinit_fxrate.dat" "$config/apFXRate_desc.dat" "$work/sender/"
cp "$config/tpinit_vx_receive.dat" "$work/receiver/tpinit_vx.dat"
cp "$config/apFXRate_desc.dat" "$work/receiver/"

echo "==> queue manager FXQM in a temporary store"
"$mqadmin" create FXQM >/dev/null
"$mqadmin" run FXQM "$root/examples/fx_queues.mqsc"

depth() { "$mqadmin" run FXQM <<<"DISPLAY QLOCAL(ZRH_FDF_QUE) CURDEPTH" | sed -n 's/.*CURDEPTH(\([0-9]*\)).*/\1/p'; }

# Runs an example in the directory of its side; the transport's size traces are left out.
run_side() {
  local dir="$work/$1"; shift
  (cd "$dir" && TPINITFILEDIR="$dir/" TPLOGFILEDIR="$dir/" "$@") | grep -v -e '^Setting msg size' -e 'realloc in tpSetMaxMsgSize'
}

cat >"$work/sender/rates.csv" <<'EOF'
USD,20240315,0000000001.08250000,N
EUR,20240315,0000000000.92370000,Y
GBP,20240315,0000000000.78910000,N
CHF,20240315,0000000000.96410000,N
JPY,20240315,0000000161.73000000,N
EOF

echo "==> depth of ZRH_FDF_QUE before: $(depth)"
echo "==> sender (branch LDN) puts rates for branch ZRH01"
sent=$(run_side sender "$fx_send" ZRH01 -f rates.csv) || true
echo "$sent"
echo "==> depth of ZRH_FDF_QUE after sending: $(depth)"
echo "==> receiver (prefix ZRH) reads its queue until drained"
received=$(run_side receiver "$fx_receive" ZRH) || true
echo "$received"
echo "==> depth of ZRH_FDF_QUE after receiving: $(depth)"

for side in sender receiver; do
  echo "==> tail of the $side's daily log"
  tail -n 12 "$work/$side"/VX*.log
  echo
done

expected=$(grep '^sent ' <<<"$sent" | sed 's/^sent /rate /')
arrived=$(grep '^rate ' <<<"$received" || true)
count=$(grep -c '^sent ' <<<"$sent" || true)
if [ "$count" -eq 5 ] && [ "$expected" = "$arrived" ]; then
  echo "demo: all $count rates arrived"
else
  echo "demo: FAILED: sent $count rates, received:"
  echo "$arrived"
  exit 1
fi

echo
echo "==> credit requests between a limit client and limit servers"
JOBS="${JOBS:-$(nproc)}" "$root/scripts/demo_credit.sh" "$build" "$work/store" "$work/credit"
