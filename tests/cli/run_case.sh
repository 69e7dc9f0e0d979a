#!/usr/bin/env bash
# run_case.sh MQADMIN_DIR CASE_FILE
# Runs one golden case: CASE_FILE (a bash script) in a fresh store, its standard output and error
# merged, and compares them with CASE.out and its exit status with CASE.rc. Prints a diff on failure.
set -uo pipefail
bin=$1 case=$2
expected_out=${case%.sh}.out
expected_rc=$(cat "${case%.sh}.rc")
work=$(mktemp -d /tmp/mqadmin-case-XXXXXX)
trap 'rm -rf "$work"' EXIT
export MQI_STORE_DIR=$work/store MQI_QUIET=1 PATH="$bin:$PATH"
unset MQI_SERVER
cd "$work"
bash "$case" > "$work/actual" 2>&1
rc=$?
status=0
if ! diff -u "$expected_out" "$work/actual"; then status=1; fi
if [ "$rc" != "$expected_rc" ]; then echo "exit status $rc, expected $expected_rc"; status=1; fi
exit $status
