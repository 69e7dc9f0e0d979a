# put from arguments and from standard input, priority order, browse, get --count, an empty get.
mqadmin create QM1 > /dev/null
echo "DEFINE QLOCAL(Q1)" | mqadmin run QM1 > /dev/null
mqadmin put QM1 Q1 one two
printf 'three\nfour\n' | mqadmin put QM1 Q1
mqadmin put --priority 7 --persistent QM1 Q1 urgent
echo "DIS QL(Q1) CURDEPTH" | mqadmin run QM1
echo "-- browse"
mqadmin browse QM1 Q1
echo "-- get --count 2"
mqadmin get --count 2 QM1 Q1
echo "-- get"
mqadmin get QM1 Q1
echo "-- empty"
mqadmin get QM1 Q1; echo "exit $?"
mqadmin put QM1 Q1 hello
mqadmin get --hex QM1 Q1 | sed -e 's/^MSGID([0-9A-F]*)/MSGID(...)/' -e 's/PUTDATE(.*)/PUTDATE(...)/'
