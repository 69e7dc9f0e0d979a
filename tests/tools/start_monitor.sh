# shellcheck shell=bash
# Sourced by the monitor tests: start_monitor MONITOR ARGS... starts the monitor on a free
# loopback port in the background, its output in monitor.out and monitor.err of the current
# directory, and sets monitor_pid and port once it listens (the test fails when it does not).
start_monitor() {
  # The files exist before the monitor starts: the first read below may come before its shell
  # opened them, and a failed read would end a test that runs with errexit.
  : > monitor.out
  : > monitor.err
  "$@" > monitor.out 2> monitor.err &
  # shellcheck disable=SC2034  # read by the test that sourced this file
  monitor_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/$|\1|p' monitor.out)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the monitor did not start"
  cat monitor.err
  exit 1
}
