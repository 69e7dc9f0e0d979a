#!/usr/bin/env bash
# man_page.sh PAGE.gz MQADMIN
# The man page of mqadmin renders without a warning, has the sections an operator looks for, and
# its exit statuses are those the program prints.
set -euo pipefail
page=$1 mqadmin=$2
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
rendered=$(MANWIDTH=100 man --warnings -l "$page" 2> "$warnings") || { cat "$warnings"; exit 1; }
[ ! -s "$warnings" ] || { echo "FAIL: the page renders with warnings:"; cat "$warnings"; exit 1; }
for section in NAME SYNOPSIS COMMANDS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
  grep -qx "$section" <<<"$rendered" || { echo "FAIL: no section $section"; exit 1; }
done
statuses() { sed -n 's/^ *\([0-9]\)  *\([a-z].*\)$/\1 \2/p' | tr -s ' ' | cut -c1-40; }
diff <("$mqadmin" --help | sed -n '/^Exit status/,$p' | statuses) \
     <(sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p' <<<"$rendered" | statuses) ||
  { echo "FAIL: the page's exit statuses are not the program's"; exit 1; }
echo "man page: ok"
