#!/usr/bin/env bash
# run_case.sh MQADMIN_DIR CASE_FILE [BACKEND]
# Runs one golden case: CASE_FILE (a bash script) in a fresh store, its standard output and error
# merged, and compares them with CASE.out and its exit status with CASE.rc. Prints a diff on failure.
# The case names its queue manager $QM; the case's directory prints as WORK.
# With a BACKEND (one with a server: "amqp") the case runs on the server that MQI_TEST_<BACKEND>_URL
# names (exit 77, skipped, without one) under a queue-manager name of its own, and compares with
# CASE.BACKEND.out and CASE.BACKEND.rc.
# A case that exits 77 where its .rc says otherwise is skipped, with its last line as the reason.
set -uo pipefail
bin=$1 case=$2 backend=${3:-}
suffix=""
work=$(mktemp -d /tmp/mqadmin-case-XXXXXX)
export MQI_STORE_DIR=$work/store MQI_QUIET=1 PATH="$bin:$PATH" QM=QM1
unset MQI_SERVER
if [ -n "$backend" ]; then
  url_var=MQI_TEST_${backend^^}_URL
  [ -n "${!url_var:-}" ] || { echo "no server: $url_var is not set"; rm -rf "$work"; exit 77; }
  export MQI_SERVER=${!url_var} QM=QMCASE$$
  suffix=.$backend
fi
# shellcheck disable=SC2317  # run by the EXIT trap only
cleanup() {
  [ -n "$backend" ] && mqadmin delete --force "$QM" > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
expected_out=${case%.sh}$suffix.out
expected_rc=$(cat "${case%.sh}$suffix.rc")
cd "$work" || exit 1
bash "$case" > "$work/output" 2>&1
rc=$?
# A case that cannot run here says why on its last line and exits 77 (skipped).
if [ "$rc" = 77 ] && [ "$expected_rc" != 77 ]; then tail -n 1 "$work/output"; exit 77; fi
sed -e "s|$work|WORK|g" -e "s|$QM|QM1|g" "$work/output" > "$work/actual"
status=0
if ! diff -u "$expected_out" "$work/actual"; then status=1; fi
if [ "$rc" != "$expected_rc" ]; then echo "exit status $rc, expected $expected_rc"; status=1; fi
exit $status
