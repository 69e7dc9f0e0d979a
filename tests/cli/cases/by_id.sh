# One message chosen by its MsgId or CorrelId, as browse --hex shows them: browse, get and dump
# of it alone, and the exit statuses of nothing found (3) beside a failure (1).
mqadmin create "$QM" > /dev/null
echo "DEFINE QLOCAL(IN)" | mqadmin run "$QM" > /dev/null
mqadmin put "$QM" IN first second third
mqadmin put --correlid 00000000000000000000000000000000000000000000C0DE "$QM" IN answer
second=$(mqadmin browse --hex --count 2 "$QM" IN | sed -n 's/^MSGID(\([0-9A-F]*\)).*/\1/p' | tail -1)
echo "-- browse and get by MsgId"
mqadmin browse --msgid "$second" "$QM" IN
mqadmin get --msgid "$second" "$QM" IN
mqadmin get --msgid "$second" "$QM" IN; echo "exit $?"
echo "-- by CorrelId"
mqadmin browse --hex --correlid 00000000000000000000000000000000000000000000C0DE "$QM" IN | sed -n 2p | cut -d' ' -f1
mqadmin dump --correlid 00000000000000000000000000000000000000000000c0de "$QM" IN answer.dump
mqadmin dump --correlid 000000000000000000000000000000000000000000000001 "$QM" IN none.dump; echo "exit $?"
echo "-- nothing there, and a fault"
mqadmin get --wait 1 --correlid 000000000000000000000000000000000000000000000001 "$QM" IN; echo "exit $?"
mqadmin get --msgid "${second}0" "$QM" IN; echo "exit $?"
mqadmin browse --raw --count 2 "$QM" IN; echo "exit $?"
mqadmin browse --raw "$QM" IN; echo " exit $?"
echo "-- what stayed"
mqadmin browse "$QM" IN
mqadmin delete --force "$QM" > /dev/null
