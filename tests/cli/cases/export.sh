# Definitions exported as commands replay into a fresh queue manager to an equal one: export,
# run into another, export again, identical. Names in small letters, quotes in a description, a
# backout queue, an altered model queue and DEADQ survive. Then the table of queues at a glance.
mqadmin create "$QM" > /dev/null
mqadmin run "$QM" > /dev/null <<'MQSC'
DEFINE QLOCAL(FX_IN) MAXDEPTH(4) MAXMSGL(65536) DEFPSIST(YES) DEFPRTY(3) -
       DESCR('rates for ''ZRH'' (branch)') BOTHRESH(3) BOQNAME(FX_IN.BACKOUT)
DEFINE QLOCAL(FX_IN.BACKOUT)
DEFINE QLOCAL('fx_lower') DESCR('  spaced  ')
DEFINE QMODEL(REPLY.MODEL) MAXDEPTH(50)
ALTER QMODEL(SYSTEM.DEFAULT.MODEL.QUEUE) MAXDEPTH(77)
DEFINE QLOCAL(DEAD.LETTERS)
ALTER QMGR DEADQ(DEAD.LETTERS)
MQSC
mqadmin export "$QM" | tee first.mqsc
mqadmin create QM.COPY > /dev/null
mqadmin run QM.COPY first.mqsc > /dev/null; echo "replayed: exit $?"
mqadmin export QM.COPY second.mqsc
cmp first.mqsc second.mqsc && echo "the second export is the first"
echo "-- queues"
mqadmin put "$QM" FX_IN a b c
mqadmin queues "$QM" | sed 's/ [0-9]*$/ AGE/'
mqadmin queues --json "$QM" | grep '"FX_IN"' | sed 's/"msgage":[0-9]*/"msgage":AGE/'
mqadmin export QM.NONE; echo "exit $?"
mqadmin delete --force QM.COPY > /dev/null
