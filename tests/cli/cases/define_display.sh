# The command language: synonyms, case, quoting, continuation, comments, failures. A queue
# manager on one machine takes REPLICATED and keeps no replicas.
mqadmin create QM1 > /dev/null
mqadmin run QM1 <<'MQSC'
* a comment line
DEFINE QLOCAL(orders.in) MAXDEPTH(10) DEFPSIST(YES) -
       DESCR('Orders, as they come')
def ql('Mixed.Case') maxmsgl(100) +
    defprty(4)
DEFINE QLOCAL(ORDERS.IN)
DEFINE QLOCAL(ORDERS.IN) MAXDEPTH(20) REPLACE
ALTER QLOCAL(MIXED) MAXDEPTH(3)
ALTER QLOCAL('Mixed.Case') MAXDEPTH(3)
DEFINE QMODEL(MY.MODEL)
DIS QLOCAL(*) ALL
DISPLAY QUEUE(M*) MAXDEPTH
DISPLAY QLOCAL(NOTHING*)
DEFINE QLOCAL(X) MAXDEPTH(lots)
DEFINE QLOCAL(X) COLOUR(RED)
FROB QLOCAL(X)
DEFINE QLOCAL(BAD NAME
ALTER QLOCAL(ORDERS.IN) REPLICATED(YES)
DISPLAY QLOCAL(ORDERS.IN) REPLICATED
DISPLAY QLOCAL(*) WHERE(REPLICATED EQ NO)
DISPLAY QLOCAL(*) WHERE(REPLICATED EQ YES)
DEFINE QLOCAL(X) REPLICATED(MAYBE)
MQSC
echo "exit $?"
# A failure line shows the statement's own bytes escaped: a NUL does not cut the line short and
# an escape byte does not reach the terminal.
printf "ALTER QLOCAL('A\\0B') MAXDEPTH(3)\nDEFINE QLOCAL(X) MAXDEPTH(1\\033[2J)\n" | mqadmin run QM1
echo "exit $?"
