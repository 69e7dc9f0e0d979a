#!/usr/bin/env bash
# planted_files_test.sh MQADMIN LIMIT_PUT
# Files written into directories another user can write, with that user (nobody) planting first:
# `mqadmin dump` replaces a planted file or link instead of writing through it, and keeps its dump
# private; the transport refuses a daily log that another user made, or that has a second name.
# Needs a second user: exit 77 (skipped) unless run as root.
set -euo pipefail
mqadmin=$1 limit_put=$2
[ "$(id -u)" = 0 ] || { echo "skipped: needs a second user: run as root to plant files as nobody"; exit 77; }
work=$(mktemp -d /tmp/planted-files-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 711 "$work"  # nobody reaches the shared directories inside
export MQI_STORE_DIR=$work/store MQI_QUIET=1 TPQUIET=1
unset MQI_SERVER
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
fail() { echo "FAIL: $*"; exit 1; }
owner_mode() { stat -c '%U %a' "$1"; }

"$mqadmin" create QMPLANT > /dev/null
printf 'DEFINE QLOCAL(SECRETS)\n' | "$mqadmin" run QMPLANT > /dev/null
"$mqadmin" put QMPLANT SECRETS "the victim's message body"
echo "the victim's own file" > "$work/own"
chmod 600 "$work/own"

# A directory anyone may write (not sticky), where nobody plants a file open to all and a link to
# the victim's own file at the names the victim dumps to.
shared=$work/shared
mkdir "$shared"
chmod 777 "$shared"
as_nobody sh -c "umask 0; : > '$shared/planted.dump'; chmod 666 '$shared/planted.dump'; ln -s '$work/own' '$shared/linked.dump'"
(umask 000 && "$mqadmin" dump QMPLANT SECRETS "$shared/planted.dump" > /dev/null)
(umask 000 && "$mqadmin" dump QMPLANT SECRETS "$shared/linked.dump" > /dev/null)
for dump in "$shared/planted.dump" "$shared/linked.dump"; do
  if [ ! -f "$dump" ] || [ -L "$dump" ]; then fail "$dump is not a file of its own"; fi
  [ "$(owner_mode "$dump")" = "root 600" ] || fail "$dump is $(owner_mode "$dump"), not root 600"
  grep -q "the victim's message body" "$dump" || fail "$dump does not hold the dump"
  if as_nobody cat "$dump" > /dev/null 2>&1; then fail "nobody can read $dump"; fi
done
[ "$(cat "$work/own")" = "the victim's own file" ] || fail "the dump wrote through the planted link"
[ -z "$(find "$shared" -name '.*')" ] || fail "a temporary file was left: $(ls -A "$shared")"
echo "dump: planted file and link replaced, the dump 0600 at umask 000"

# The daily log: its name, learnt from a run in a private directory.
mkdir "$work/private"
echo body > "$work/body"
TPINITFILEDIR=$work/private/ TPLOGFILEDIR=$work/private/ "$limit_put" Q LIMIT XML "$work/body" > /dev/null || true
log=$(cd "$work/private" && ls VX*.log)
[ -n "$log" ] || fail "no daily log was written"

# In a shared sticky directory nobody made the log first, open to all: the transport does not use it.
sticky=$work/sticky
mkdir "$sticky"
chmod 1777 "$sticky"
as_nobody sh -c "umask 0; : > '$sticky/$log'; chmod 666 '$sticky/$log'"
said=$(TPINITFILEDIR=$work/private/ TPLOGFILEDIR=$sticky/ "$limit_put" Q LIMIT XML "$work/body" 2>&1 >/dev/null || true)
[ "$said" = "courier: log file $sticky/$log not used: it belongs to another user" ] || fail "on standard error: $said"
[ ! -s "$sticky/$log" ] || fail "the planted log received lines: $(head -3 "$sticky/$log")"

# The victim's own log with a second name (a hard link elsewhere) is not used either.
ln "$work/private/$log" "$work/second-name"
size=$(stat -c %s "$work/second-name")
said=$(TPINITFILEDIR=$work/private/ TPLOGFILEDIR=$work/private/ "$limit_put" Q LIMIT XML "$work/body" 2>&1 >/dev/null || true)
[ "$said" = "courier: log file $work/private/$log not used: it has more than one link" ] || fail "on standard error: $said"
[ "$(stat -c %s "$work/second-name")" = "$size" ] || fail "the log with two links received lines"
echo "daily log: a planted log and one with two links refused, each with a line on standard error"
echo "planted files test passed"
