# The operator's view: list, status and run as JSON, start and stop that are already done, delete
# refused while messages remain, connections, the counts of commits and syncs, queue status with
# message age and last put/get.
mqadmin create "$QM" > /dev/null
mqadmin --version | sed 's/[0-9][0-9.]*$/VERSION/'
mqadmin start "$QM"; echo "exit $?"
mqadmin status --json "$QM" | sed 's/"store":"[^"]*"/"store":"STORE"/'
mqadmin list --json | sed 's/"store":"[^"]*"/"store":"STORE"/'; echo "exit ${PIPESTATUS[0]}"
echo "DEFINE QLOCAL(Q1)" | mqadmin run --json "$QM"
echo "DEFINE QLOCAL(Q1)" | mqadmin run --json "$QM"; echo "exit $?"
mqadmin put "$QM" Q1 one two
echo "DISPLAY QSTATUS(Q1) CURDEPTH MSGAGE" | mqadmin run "$QM"
echo "DISPLAY QSTATUS(Q1) LPUTTIME LGETTIME" | mqadmin run "$QM" | sed "s/'20[0-9-]*T[0-9:]*Z'/'TIME'/g"
echo "ALTER QLOCAL(Q1) MAXDEPTH(5)" | mqadmin run "$QM"; echo "exit $?"
echo "DISPLAY CONN(*) ALL" | mqadmin run "$QM" | sed -e 's/^CONN([0-9]*)/CONN(N)/' -e 's/PID([0-9]*)/PID(N)/' -e "s/'20[0-9-]*T[0-9:]*Z'/'TIME'/" -e "s/USERID('[^']*')/USERID('USER')/"
echo "exit ${PIPESTATUS[1]}"
echo "DISPLAY QMGR COMMITS SYNCS" | mqadmin run "$QM" | sed -E 's/(COMMITS|SYNCS)\([1-9][0-9]*\)/\1(N)/g'
mqadmin delete "$QM"; echo "exit $?"
mqadmin get "$QM" Q1 > /dev/null
mqadmin delete "$QM"; echo "exit $?"
