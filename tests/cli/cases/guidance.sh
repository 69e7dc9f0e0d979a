# Failures that say what to do, each in the failure line itself: a queue-manager name against
# the rule, a MQI_SERVER of no backend, a store that is not there, a pattern with an inner '*', a
# value out of its range, a store root its group may write; and WHERE comparing a quoted value
# as written.
mqadmin create "$QM" > /dev/null
mqadmin status 'bad/name'; echo "exit $?"
MQI_SERVER=http://broker:15672 mqadmin status "$QM"; echo "exit $?"
mqadmin --store "$PWD/stor" list; echo "exit $?"
mqadmin run "$QM" <<'MQSC'; echo "exit $?"
DEFINE QLOCAL(FX_IN) DESCR('rates for zrh')
DEFINE QLOCAL(FX_OUT) DESCR('Rates')
DISPLAY QSTATUS(*ALERT*)
DEFINE QLOCAL(BAD) MAXDEPTH(-1)
DEFINE QLOCAL(BAD) DEFPSIST(MAYBE)
DISPLAY QLOCAL(FX*) WHERE(DESCR EQ 'rates for zrh')
DISPLAY QLOCAL(FX*) WHERE(DESCR EQ 'rates*')
DISPLAY QLOCAL(FX*) WHERE(DESCR EQ 'Rates')
MQSC
chmod g+w "$MQI_STORE_DIR"
mqadmin status "$QM" 2>&1 | sed 's/group [a-z0-9]*/group GROUP/g; s/MQI_STORE_GROUP=[a-z0-9]*/MQI_STORE_GROUP=GROUP/'; echo "exit ${PIPESTATUS[0]}"
chmod g-w "$MQI_STORE_DIR"
