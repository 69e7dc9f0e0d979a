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
