# What put reads is bounded by the queue's MAXMSGL: a longer body (from a file, an argument or a
# line of standard input, even one without end) is refused with 2030. Nothing is put from a file
# or the arguments; lines of standard input before the long one stay put, and the count says so.
mqadmin create QM1 > /dev/null
printf 'DEFINE QLOCAL(SMALL) MAXMSGL(100)\nDEFINE QLOCAL(BIG)\n' | mqadmin run QM1 > /dev/null
head -c 100 /dev/zero | tr '\0' f > fits
head -c 101 /dev/zero | tr '\0' l > long
mqadmin put --file long QM1 SMALL; echo "exit $?"
mqadmin put --file fits QM1 SMALL; echo "exit $?"
mqadmin put QM1 SMALL short "$(cat long)"; echo "exit $?"
printf 'one\ntwo\n%s\n' "$(cat long)" | mqadmin put QM1 SMALL; echo "exit $?"
mqadmin put --file /dev/zero QM1 BIG; echo "exit $?"
mqadmin put QM1 BIG < /dev/zero; echo "exit $?"
printf 'one\ntwo\n' | mqadmin put QM1 SMALL; echo "exit $?"
echo 'DISPLAY QLOCAL(*) CURDEPTH' | mqadmin run QM1 | grep -v SYSTEM
