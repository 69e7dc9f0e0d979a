# DISPLAY QSTATUS, DELETE with and without PURGE, CLEAR, and a failed run's exit status.
mqadmin create QM1 > /dev/null
echo "DEFINE QLOCAL(Q1) MAXDEPTH(2)" | mqadmin run QM1 > /dev/null
mqadmin put QM1 Q1 a b c; echo "exit $?"
mqadmin run QM1 <<'MQSC'
DISPLAY QSTATUS(Q1) IPPROCS OPPROCS UNCOM CURDEPTH
DELETE QLOCAL(Q1)
CLEAR QLOCAL(Q1)
DISPLAY QSTATUS(Q1)
DELETE QLOCAL(Q1) PURGE
DELETE QLOCAL(Q1)
MQSC
echo "exit $?"
