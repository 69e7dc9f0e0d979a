# Help per subcommand, usage errors (exit 2) and a failing get (exit 1).
mqadmin put --help
mqadmin get --frobnicate QM1 Q; echo "exit $?"
mqadmin get QM1; echo "exit $?"
mqadmin; echo "exit $?"
mqadmin create QM1 > /dev/null
mqadmin get QM1 NO.SUCH.QUEUE
