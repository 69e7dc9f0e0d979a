# create, status, stop, start, delete, and what each refuses.
mqadmin create QM1
mqadmin status QM1 | sed 's/STORE(.*)/STORE(...)/'
mqadmin create QM1; echo "exit $?"
mqadmin stop QM1
mqadmin status QM1 | sed 's/STORE(.*)/STORE(...)/'
mqadmin put QM1 Q hello; echo "exit $?"
mqadmin stop QM1; echo "exit $?"
mqadmin start QM1
mqadmin delete QM1
mqadmin status QM1; echo "exit $?"
mqadmin create bad/name; echo "exit $?"
mqadmin --store "$PWD/elsewhere" create QM2
ls elsewhere
# A store that is not ours to open says so, with its path.
mqadmin create QM3 > /dev/null
# As root that is another user, who runs a copy of the program and of the build's own libraries
# it loads: the build tree may lie in a directory only its owner can enter, and so may TMPDIR (a
# private home), so the copy goes under /tmp itself.
program=$(command -v mqadmin)
if [ "$(id -u)" = 0 ]; then
  reachable=$(mktemp -d /tmp/mqadmin-other-XXXXXX)
  chmod 755 "$reachable"
  cp "$program" "$reachable/mqadmin"
  for library in $(ldd "$program" | awk '$3 ~ /^\// { print $3 }'); do
    case $library in /lib/* | /usr/*) ;; *) cp "$library" "$reachable/" ;; esac
  done
  program=$reachable/mqadmin
  as_other="setpriv --reuid=65534 --regid=65534 --clear-groups env LD_LIBRARY_PATH=$reachable MQI_STORE_DIR=$MQI_STORE_DIR MQI_QUIET=1"
  if ! $as_other test -x "$program"; then
    rm -rf "$reachable"
    echo "skipped: user 65534 cannot reach $reachable to run mqadmin as another user"
    exit 77
  fi
else
  chmod 000 "$MQI_STORE_DIR/QM3"
  as_other=
fi
$as_other "$program" status QM3; echo "exit $?"
chmod 700 "$MQI_STORE_DIR/QM3"
if [ -n "${reachable:-}" ]; then rm -rf "$reachable"; fi
