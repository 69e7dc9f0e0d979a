#!/usr/bin/env bash
# monitor_test.sh MQADMIN MONITOR [BACKEND]
# The monitor against a running queue manager with traffic: /metrics parses as the Prometheus
# text format and tells the depths, the page rendered by headless Chromium shows the plot and the
# alert and statistics tables with UTF-8 text as sent, the alert queue keeps every record it was
# read from, a second monitor on the same port is refused, and /healthz follows the queue
# manager's state; stopped, the state names the store and keeps the records last read.
# With a BACKEND other than the embedded "sqlite" it runs on the server of MQI_TEST_<BACKEND>_URL.
# Exit 77 (skipped) without Chromium or without that server.
set -euo pipefail
# shellcheck source=tests/tools/start_monitor.sh
. "$(dirname "$0")/start_monitor.sh"
mqadmin=$1 monitor=$2 backend=${3:-sqlite}
chromium=$(command -v chromium || true)
[ -n "$chromium" ] || { echo "skipped: chromium is not installed"; exit 77; }
work=$(mktemp -d /tmp/monitor-test-XXXXXX)
export MQI_STORE_DIR=$work/store MQI_QUIET=1
unset MQI_SERVER
qm=QMMON
if [ "$backend" != sqlite ]; then
  url_var=MQI_TEST_${backend^^}_URL
  [ -n "${!url_var:-}" ] || { echo "skipped: $url_var is not set"; exit 77; }
  export MQI_SERVER=${!url_var}
  qm=QMMON$$
fi
monitor_pid=
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  [ -n "${reader_pid:-}" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  "$mqadmin" delete --force $qm > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$mqadmin" create $qm > /dev/null
printf 'DEFINE QLOCAL(ALERTS)\nDEFINE QLOCAL(ORDERS)\nDEFINE QLOCAL(REPLIES)\nDEFINE QLOCAL(NEAR.FULL) MAXDEPTH(10)\n' |
  "$mqadmin" run $qm > /dev/null
"$mqadmin" put $qm NEAR.FULL 1 2 3 4 5 6 7 8 9
# An alert and a statistics record as courier puts them: the 86-byte header, then the record.
header() {
  printf '02.00\0VXMON'; head -c 11 /dev/zero
  printf '02.00\0XML'; head -c 8 /dev/zero
  printf '01.00\0%s' 00000; head -c 36 /dev/zero
}
{ header
  printf '<VXMON><MSGTYP>ALQ</MSGTYP><LOCATION>LON</LOCATION><SERVICE>tpQueDepth</SERVICE>'
  printf '<DATE>12222026</DATE><TIME>19:07:02</TIME><ACTION>4</ACTION>'
  printf '<TEXT>Queue depth of 612 at Zürich has exceeded threshold of 500</TEXT><QUEDEPTH>612</QUEDEPTH></VXMON>\0'; } > alert.msg
{ header
  printf '<VXMON><MSGTYP>STM</MSGTYP><LOCATION>LON</LOCATION><DATE>12222026</DATE>'
  printf '<TIME>19:08:00</TIME><SNDSTAT>21</SNDSTAT><SNDSERV>FXRAT</SNDSERV></VXMON>\0'; } > stats.msg
"$mqadmin" put --file alert.msg $qm ALERTS
"$mqadmin" put --file stats.msg $qm ALERTS
"$mqadmin" put $qm ALERTS 'not a record'

start_monitor "$monitor" --listen 127.0.0.1:0 --interval 1 --alert-queue ALERTS $qm

# A reader waiting on REPLIES while the monitor samples: a connection with a queue open.
"$mqadmin" browse --wait 60 --count 100 $qm REPLIES > /dev/null &
reader_pid=$!
# Traffic while the monitor samples: depths that rise and fall.
for round in 1 2 3; do
  "$mqadmin" put $qm ORDERS "order $round a" "order $round b" "order $round c"
  "$mqadmin" get --count 1 $qm ORDERS > /dev/null
  "$mqadmin" put $qm REPLIES "reply $round"
  sleep 1.1
done

# One monitor a port: a second one on it exits 1.
if "$monitor" --listen "127.0.0.1:$port" $qm > second.out 2> second.err; then
  echo "FAIL: a second monitor listened on port $port"; exit 1
elif [ $? != 1 ] || ! grep -q "cannot listen on 127.0.0.1:$port" second.err; then
  echo "FAIL: the second monitor did not say it cannot listen"; cat second.err; exit 1
fi

python3 - "$port" "$backend" <<'PY'
import json, re, sys, urllib.request
port, backend = sys.argv[1], sys.argv[2]
health = urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=10)
assert health.status == 200 and health.read() == b"ok\n"
state = json.loads(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/state", timeout=10).read().decode("utf-8"))
assert any("Zürich" in json.dumps(a, ensure_ascii=False) for a in state["alerts"]), state["alerts"]
text = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10).read().decode()
# The text format: HELP and TYPE lines name a family before its samples; a sample is
# name{label="value",...} number; other lines starting with '#' are comments.
sample = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*"(,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*")*)?\})? (-?[0-9.eE+]+|NaN|[+-]Inf)$')
types, values = {}, {}
for n, line in enumerate(text.splitlines(), 1):
    if line.startswith("# TYPE "):
        _, _, name, kind = line.split(" ", 3)
        assert kind in ("counter", "gauge", "histogram", "summary", "untyped"), line
        assert name not in types, f"line {n}: family {name} twice"
        types[name] = kind
    elif line.startswith("#"):
        continue
    else:
        m = sample.match(line)
        assert m, f"line {n} is not a sample: {line!r}"
        assert m.group(1) in types, f"line {n}: {m.group(1)} has no TYPE before it"
        labels = dict(re.findall(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"', m.group(3) or ""))
        values[(m.group(1), labels.get("queue"))] = float(m.group(5))
def need(name, queue=None):
    assert (name, queue) in values, f"{name} for {queue} missing:\n{text}"
    return values[(name, queue)]
assert need("vxlink_qmgr_up") == 1
assert need("vxlink_queue_depth", "ORDERS") == 6, text
assert need("vxlink_queue_max_depth", "NEAR.FULL") == 10
assert need("vxlink_queue_depth", "REPLIES") == 3
assert need("vxlink_queue_depth", "ALERTS") == 3
assert need("vxlink_monitor_alert_queue_unreadable") == 1
assert need("vxlink_queue_max_depth", "ORDERS") == 5000
assert need("vxlink_monitor_last_sample_timestamp_seconds") > 1.7e9
assert re.search(r'^vxlink_monitor_build_info\{version="[0-9][^"]*"\} 1$', text, re.M), text
need("vxlink_queue_open_input_handles", "ORDERS")
if backend == "sqlite":
    assert need("vxlink_queue_messages_put_total", "ORDERS") == 9
    assert need("vxlink_queue_messages_got_total", "ORDERS") == 3
    assert need("vxlink_queue_oldest_message_age_seconds", "ORDERS") >= 0
    need("vxlink_qmgr_connections")
    need("vxlink_qmgr_backout_moves_total")
    # Nine puts of ORDERS and REPLIES and three gets at least, each committed; the queues'
    # definitions reached the disk.
    commits, syncs = need("vxlink_qmgr_commits_total"), need("vxlink_qmgr_syncs_total")
    assert commits >= 12 and 1 <= syncs <= commits, (commits, syncs)
    assert 0 <= need("vxlink_qmgr_combined_units_total") <= commits
    assert types["vxlink_qmgr_commits_total"] == types["vxlink_qmgr_syncs_total"] == "counter"
else:
    assert ("vxlink_qmgr_connections", None) not in values, "the broker cannot tell connections"
    assert ("vxlink_qmgr_commits_total", None) not in values, "the broker does not count commits"
print(f"/metrics: {len(types)} families parsed")
PY

# The pages as the server renders them, before any script runs.
python3 - "$port" "$backend" <<'PY'
import re, sys, urllib.request
port, backend = sys.argv[1], sys.argv[2]
def page(path):
    return urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10).read().decode("utf-8")
html = page("/")
rows = re.findall(r'<tr( class="near")? data-queue="([^"]+)">', html)
assert [name for _, name in rows] == ["ALERTS", "NEAR.FULL", "ORDERS", "REPLIES"], rows
assert dict((n, bool(c)) for c, n in rows) == {"ALERTS": False, "NEAR.FULL": True, "ORDERS": False, "REPLIES": False}
by_depth = [name for _, name in re.findall(r'<tr( class="near")? data-queue="([^"]+)">', page("/?sort=depth"))]
assert by_depth[0] == "NEAR.FULL" and by_depth.index("ORDERS") < by_depth.index("REPLIES"), by_depth
alerts = re.search(r'<table id="alerts">.*?</table>', html, re.S).group(0)
assert "Zürich" in alerts and "2026-12-22 19:07:02" in alerts, alerts
assert not re.search(r"\d{8}|[AP]M\b", re.sub(r"<[^>]*>", " ", html).replace(port, "")), "a date in another form"
assert re.search(r'sampled \d{4}-\d\d-\d\d \d\d:\d\d:\d\d', html), "the sample time"
if backend == "sqlite":
    conns = re.search(r'<table id="connections">.*?</table>', html, re.S).group(0)
    assert re.search(r"<td>mqadmin</td>.*?/queue/REPLIES", conns), conns
    assert "vxlink-monitor" in conns, conns
    assert re.search(r'<svg id="rates"[^>]*>.*<polyline points="[0-9]', html, re.S), "the rates plot has lines"
queue = page("/queue/ORDERS")
messages = re.search(r'<table id="messages">.*?</table>', queue, re.S).group(0)
assert messages.count("<tr>") == 1 + 6 and "order 2 a" in messages and "order 3 c" in messages, messages
assert page("/queue/ALERTS").count("Zürich") >= 1, "an alert record decoded on its queue's page"
try:
    page("/queue/NO%20SUCH")
    raise AssertionError("a queue name that is no name has a page")
except urllib.error.HTTPError as e:
    assert e.code == 404
print("pages: rendered on the server, sorted, highlighted, one queue's messages browsed")
PY

# The page in headless Chromium, after its script has fetched it again; screenshots kept.
shots=${MONITOR_SCREENSHOTS:-$work/screenshots}
mkdir -p "$shots"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
chrome() {
  "$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/chromium" \
    "${sandbox[@]}" --virtual-time-budget=5000 --window-size=1280,2000 "$@" 2> chromium.err || { cat chromium.err; exit 1; }
}
chrome --dump-dom "http://127.0.0.1:$port/" > page.html
chrome --screenshot="$shots/overview-$backend.png" "http://127.0.0.1:$port/"
chrome --screenshot="$shots/queue-$backend.png" "http://127.0.0.1:$port/queue/ORDERS"
echo "screenshots: $shots/overview-$backend.png $shots/queue-$backend.png"
python3 - page.html <<'PY'
import re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
assert 'data-rendered="yes"' in dom, "the page's script did not fetch the page again"
lines = {queue: points for points, queue in re.findall(r'<polyline points="([^"]*)"[^>]*data-queue="([A-Z]+)"', dom)}
assert {"ORDERS", "REPLIES", "ALERTS"} <= set(lines), f"plot lines: {sorted(lines)}"
assert 'class="near" data-queue="NEAR.FULL"' in dom, "the queue near MAXDEPTH is highlighted"
assert len(set(lines["ORDERS"].split())) >= 2, "the ORDERS line shows the depth changing"
alerts = re.search(r'<table id="alerts">.*?</table>', dom, re.S).group(0)
assert "Queue depth of 612 at Zürich has exceeded threshold of 500" in alerts and "tpQueDepth" in alerts, alerts
statistics = re.search(r'<table id="statistics">.*?</table>', dom, re.S).group(0)
assert "FXRAT" in statistics and ">21<" in statistics, statistics
print("page: plot with", len(lines), "lines, alert and statistics tables")
PY

# Read by browsing: every record is still there.
echo "DISPLAY QLOCAL(ALERTS) CURDEPTH" | "$mqadmin" run $qm | grep -q 'CURDEPTH(3)' || { echo "FAIL: the alert queue lost messages"; exit 1; }
echo "DISPLAY QLOCAL(ORDERS) CURDEPTH" | "$mqadmin" run $qm | grep -q 'CURDEPTH(6)' || { echo "FAIL: the page of ORDERS took messages"; exit 1; }

# Stopped: /healthz 503, the state names the store and what to do, the records stay shown.
if [ "$backend" = sqlite ]; then
  "$mqadmin" stop $qm > /dev/null
  python3 - "$port" "$MQI_STORE_DIR/$qm" <<'PY'
import json, sys, time, urllib.error, urllib.request
port, store = sys.argv[1], sys.argv[2]
deadline = time.monotonic() + 60
while True:
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{port}/healthz", timeout=10)
    except urllib.error.HTTPError as e:
        assert e.code == 503, e.code
        why = e.read().decode()
        if "stopped" in why:
            break
    assert time.monotonic() < deadline, "/healthz stayed 200 with the queue manager stopped"
    time.sleep(0.2)
assert "start it with mqadmin start" in why and store in why, why
state = json.loads(urllib.request.urlopen(f"http://127.0.0.1:{port}/api/state", timeout=10).read())
assert state["location"] == store and store in state["error"], state
assert len(state["alerts"]) == 1 and state["records_at"] > 0, "the records last read are kept"
print("stopped:", why.strip())
PY
  "$mqadmin" start $qm > /dev/null
fi
echo "monitor test passed ($backend)"
