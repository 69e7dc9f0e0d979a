#!/usr/bin/env bash
# check_exports.sh LIBRARY HEADER
# Compares the functions defined in LIBRARY's dynamic symbol table with those that HEADER declares
# behind its export macro (NAME_API). Prints both differences and fails on any.
set -euo pipefail
lib=$1 header=$2

declared=$(perl -0777 -ne 's{/\*.*?\*/}{}gs; while (/^[ \t]*[A-Z]+_API[ \t]+[^;(#]*?\b(\w+)\s*\(/mg) { print "$1\n" }' "$header" | sort -u)
defined=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWiV]$/ || $2 ~ /^[BDR]$/ { print $3 }' \
          | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sed 's/@.*//' | sort -u)

missing=$(comm -23 <(echo "$declared") <(echo "$defined"))
extra=$(comm -13 <(echo "$declared") <(echo "$defined"))
status=0
if [ -n "$missing" ]; then echo "declared but not exported by $lib:"; echo "$missing"; status=1; fi
if [ -n "$extra" ]; then echo "exported by $lib but not declared in $header:"; echo "$extra"; status=1; fi
[ $status -eq 0 ] && echo "$(echo "$declared" | grep -c .) exports match $header"
exit $status
