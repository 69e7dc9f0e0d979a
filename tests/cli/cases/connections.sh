# DISPLAY CONN(*) tells who is connected: the program, its user and the queues it has open, here
# of a get waiting on FX_IN in another process.
mqadmin create "$QM" > /dev/null
printf 'DEFINE QLOCAL(FX_IN)\nDEFINE QLOCAL(FX_OUT)\n' | mqadmin run "$QM" > /dev/null
mqadmin get --wait 60 --count 1 "$QM" FX_IN > got &
waiting=$!
until mqadmin run "$QM" <<<"DISPLAY QSTATUS(FX_IN) IPPROCS" | grep -q 'IPPROCS(1)'; do sleep 0.1; done
mqadmin run "$QM" <<<"DISPLAY CONN(*) WHERE(QUEUES EQ 'FX_IN') APPLTAG USERID HANDLES" |
  sed -e 's/^CONN([0-9]*)/CONN(N)/' -e "s/USERID('$(id -un)')/USERID('THIS USER')/"
mqadmin put "$QM" FX_IN hello
wait "$waiting"; echo "the get ended with $? and printed: $(cat got)"
mqadmin run "$QM" <<<"DISPLAY CONN(*) WHERE(QUEUES EQ 'FX_IN')"; echo "exit $?"
