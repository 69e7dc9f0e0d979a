#!/bin/sh
# man.sh PROGRAM OUTPUT NAME VERSION
# Writes the man page of PROGRAM from its --help, compressed as OUTPUT.gz. The version comes from
# the program's --version when it answers one, else VERSION.
set -eu
program=$1 output=$2 name=$3 version=$4
if "$program" --version >/dev/null 2>&1; then
  help2man --no-info --no-discard-stderr --name="$name" --output="$output" "$program"
else
  help2man --no-info --no-discard-stderr --name="$name" --version-string="$version" --output="$output" "$program"
fi
gzip -9nf "$output"
