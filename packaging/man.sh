#!/bin/sh
# man.sh PROGRAM OUTPUT NAME VERSION
# Writes the man page of PROGRAM from its --help (and its --version when it answers one; else
# VERSION is used).
set -eu
program=$1 output=$2 name=$3 version=$4
if "$program" --version >/dev/null 2>&1; then
  exec help2man --no-info --no-discard-stderr --name="$name" --output="$output" "$program"
fi
exec help2man --no-info --no-discard-stderr --name="$name" --version-string="$version" --output="$output" "$program"
