#!/usr/bin/env bash
# monitor_http_test.sh MQADMIN MONITOR
# The monitor's HTTP server against hostile clients, through real sockets to a real monitor
# process: ranges are not served (one copy of the body, never a multipart blow-up), the Host must
# name the monitor (DNS rebinding), answers are neither sniffed nor framed, malformed and oversize
# heads are refused with their status, and slow or idle connections (more of them than the server
# keeps) neither starve /metrics nor stay open.
set -euo pipefail
# shellcheck source=tests/tools/start_monitor.sh
. "$(dirname "$0")/start_monitor.sh"
mqadmin=$1 monitor=$2
work=$(mktemp -d /tmp/monitor-http-XXXXXX)
export MQI_STORE_DIR=$work/store MQI_QUIET=1
unset MQI_SERVER
monitor_pid=
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

"$mqadmin" create QMHTTP > /dev/null
printf 'DEFINE QLOCAL(ORDERS)\n' | "$mqadmin" run QMHTTP > /dev/null
"$mqadmin" put QMHTTP ORDERS one two three
# One sample, taken at the start: every answer below is of the same state.
start_monitor "$monitor" --listen 127.0.0.1:0 --interval 3600 --allow-host monitor.example QMHTTP

python3 - "$port" <<'PY'
import socket, sys, threading, time
port = int(sys.argv[1])

def exchange(raw, timeout=20):
    """Sends raw bytes on a new connection; returns (status, headers, body) of the answer."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            assert chunk, f"closed without an answer to {raw[:60]!r}"
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        length = int(headers["content-length"][0])
        while len(body) < length:
            chunk = s.recv(65536)
            assert chunk, "closed inside the body"
            body += chunk
        return status, headers, body[:length]

def get(path, host=f"127.0.0.1:{port}", extra=""):
    return exchange(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n{extra}Connection: close\r\n\r\n".encode())

# Ranges are not served: 2,600 of them give the plain answer, once.
status, _, plain = get("/api/state")
assert status == 200 and b'"ORDERS"' in plain, (status, plain[:200])
status, headers, body = get("/api/state", extra="Range: bytes=" + ",".join(["0-"] * 2600) + "\r\n")
assert status == 200 and body == plain, (status, len(body), len(plain))
assert "accept-ranges" not in headers and "content-range" not in headers, headers
print("ranges: ignored, one copy of the body")

# The Host names the monitor: its address, localhost (it listens on loopback), or --allow-host.
for host, expected in [(f"127.0.0.1:{port}", 200), (f"localhost:{port}", 200), ("LOCALHOST", 200),
                       ("monitor.example", 200), (f"Monitor.Example:{port}", 200),
                       ("evil.example", 403), (f"evil.example:{port}", 403), ("127.0.0.2", 403),
                       ("monitor.example.evil", 403), (f"127.0.0.1:{port}x", 403), ("", 400)]:
    status, _, body = get("/metrics", host=host)
    assert status == expected, (host, status, body)
status, _, _ = exchange(b"GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n")
assert status == 400, "no Host header"
print("host check: address, localhost and allowed names only")

# Every answer says what it is and may not be framed.
for path in ("/", "/metrics", "/api/state", "/nothing"):
    status, headers, _ = get(path)
    assert status == (404 if path == "/nothing" else 200), (path, status)
    assert headers["x-content-type-options"] == ["nosniff"], (path, headers)
    assert any("frame-ancestors 'none'" in v for v in headers["content-security-policy"]), (path, headers)
print("headers: nosniff and frame-ancestors on every answer")

# Malformed or oversize heads are refused with their status, and the connection ends.
host = f"Host: 127.0.0.1:{port}\r\n"
for raw, expected in [
        (f"GET /metrics HTTP/1.1\r\n{host}X-Big: {'a' * 9000}\r\n\r\n", 431),
        (f"GET /metrics HTTP/1.1\r\n{host}" + "".join(f"X-{i}: v\r\n" for i in range(100)) + "\r\n", 431),
        (f"POST /metrics HTTP/1.1\r\n{host}Content-Length: 0\r\n\r\n", 405),
        (f"GET /metrics HTTP/1.1\r\n{host}Content-Length: 5\r\n\r\nhello", 413),
        (f"GET /metrics HTTP/1.1\r\n{host}Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413),
        (f"GET /metrics HTTP/2.0\r\n{host}\r\n", 505),
        (f"GET /metrics HTTP/1.1\r\n{host}{host}\r\n", 400),
        (f"GET /metrics HTTP/1.1\r\n{host} folded\r\n\r\n", 400),
        (f"GET /metrics HTTP/1.1\r\n{host}X-Ctl: a\x1bb\r\n\r\n", 400),
        ("GET  /metrics HTTP/1.1\r\n\r\n", 400),
        ("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n", 400)]:
    status, headers, _ = exchange(raw.encode("latin-1"))
    assert status == expected, (raw[:70], status)
    assert headers["connection"] == ["close"], (raw[:70], headers)
print("malformed heads: refused with 400, 405, 413, 431 or 505")

# Two requests sent at once on one kept-alive connection are both answered, in order.
with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
    s.sendall(f"GET /metrics HTTP/1.1\r\n{host}\r\nGET /nothing HTTP/1.1\r\n{host}Connection: close\r\n\r\n".encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    assert data.startswith(b"HTTP/1.1 200 ") and b"HTTP/1.1 404 " in data, data[:100]
print("keep-alive: pipelined requests answered in order")

# Slow and idle clients: 100 connections that send one header line every 4 seconds and 50 that
# send nothing, more than the server keeps at once. Every /metrics probe meanwhile is answered,
# and the slow connections are dropped rather than kept.
stop = threading.Event()
slow = []
for _ in range(100):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(f"GET /metrics HTTP/1.1\r\n{host}".encode())
    slow.append(s)
idle = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(50)]
def trickle():
    n = 0
    while not stop.wait(4):
        n += 1
        for s in slow:
            try:
                s.sendall(f"X-Slow-{n}: still here\r\n".encode())
            except OSError:
                pass
trickler = threading.Thread(target=trickle, daemon=True)
trickler.start()
answered = 0
for _ in range(8):
    status, _, body = get("/metrics")
    answered += status == 200 and b"vxlink_qmgr_up" in body
    time.sleep(1)
assert answered == 8, f"{answered} of 8 probes answered"
def dropped(s):
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False
assert all(dropped(s) for s in slow + idle), "a slow or idle connection was kept"
stop.set()
for s in slow + idle:
    s.close()
print(f"slow clients: {answered} of 8 probes answered, every slow and idle connection dropped")
PY
grep -q 'dropped a connection that sent no complete request in time' monitor.err \
  || { echo "FAIL: no line for the dropped connections"; cat monitor.err; exit 1; }
grep -q 'refused a request (403' monitor.err || { echo "FAIL: no line for the refused host"; cat monitor.err; exit 1; }
kill -0 "$monitor_pid" || { echo "FAIL: the monitor died"; exit 1; }
echo "monitor http test passed"
