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
if [ "$(id -u)" = 0 ]; then
  as_other="setpriv --reuid=65534 --regid=65534 --clear-groups env MQI_STORE_DIR=$MQI_STORE_DIR MQI_QUIET=1"
else
  chmod 000 "$MQI_STORE_DIR/QM3"
  as_other=
fi
$as_other "$(command -v mqadmin)" status QM3; echo "exit $?"
chmod 700 "$MQI_STORE_DIR/QM3"
