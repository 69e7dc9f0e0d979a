#!/usr/bin/env bash
# check_no_self_calls.sh LIBRARY
# Fails when LIBRARY reaches one of the functions it exports through its own dynamic symbol table
# (a PLT call, a GOT load or an address in its data): an exported entry point is for programs, and
# a call through it from inside would run whatever definition a program puts in front of it.
set -euo pipefail
lib=$1

exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWi]$/ { print $3 }' | sed 's/@.*//' | sort -u)
reached=$(readelf -rW "$lib" | awk '$3 ~ /^R_[A-Z0-9_]+_(JUMP_SLOT|GLOB_DAT|64|ABS64)$/ { print $5 }' \
          | sed 's/@.*//' | sort -u)

own=$(comm -12 <(echo "$exported") <(echo "$reached"))
if [ -n "$own" ]; then
  echo "$lib reaches its own exports through its symbol table:"
  echo "$own"
  exit 1
fi
echo "$lib reaches none of its $(echo "$exported" | grep -c .) exports through its symbol table"
