# Messages as operators handle them: a binary file put as one message, a message with an
# application header, browse and get showing the header and the whole body escaped (raw with
# --raw), get --decode leaving what it cannot decode, move and copy, a dump and load round trip
# that keeps every byte, and damaged dumps refused before anything is put.
mqadmin create "$QM" > /dev/null
printf 'DEFINE QLOCAL(IN)\nDEFINE QLOCAL(OUT)\nDEFINE QLOCAL(BACK)\n' | mqadmin run "$QM" > /dev/null
printf 'a\0b\001\n\\end' > binary
mqadmin put --file binary "$QM" IN
mqadmin put --header --interface FXRAT --key KEY.1 "$QM" IN '<FXRATE/>'
mqadmin put --header --interface 'A.NAME.LONGER.THAN.16' "$QM" IN x; echo "exit $?"
mqadmin put --key K "$QM" IN x; echo "exit $?"
mqadmin put "$QM" IN plain
echo "-- browse"
mqadmin browse "$QM" IN
echo "-- raw"
mqadmin browse --raw --count 1 "$QM" IN | cmp - binary && echo "raw body is the file"
echo "-- get --decode leaves what it cannot decode"
mqadmin get --decode "$QM" IN 2>&1 | sed "s/message [0-9A-F]\{48\}/message ID/"; echo "exit ${PIPESTATUS[0]}"
echo "DISPLAY QLOCAL(IN) CURDEPTH" | mqadmin run "$QM"
echo "-- dump and load"
mqadmin dump "$QM" IN in.dump
mqadmin load "$QM" BACK in.dump
mqadmin dump "$QM" BACK back.dump > /dev/null
cmp in.dump back.dump && echo "descriptors and bodies came back exactly"
head -c 100 in.dump > cut.dump
mqadmin load "$QM" BACK cut.dump; echo "exit $?"
sed 's/^end 3$/end 4/' in.dump > count.dump
mqadmin load "$QM" BACK count.dump; echo "exit $?"
printf 'not a dump\n' > foreign.dump
mqadmin load "$QM" BACK foreign.dump; echo "exit $?"
echo "DEFINE QLOCAL(SMALL) MAXDEPTH(2)" | mqadmin run "$QM" > /dev/null
mqadmin load "$QM" SMALL in.dump; echo "exit $?"
echo "DISPLAY QLOCAL(*) WHERE(CURDEPTH GT 0)" | mqadmin run "$QM"
echo "-- move and copy"
mqadmin copy --count 2 "$QM" IN OUT
mqadmin move "$QM" IN OUT
mqadmin move --msgid 000000000000000000000000000000000000000000000000 "$QM" OUT IN; echo "exit $?"
mqadmin move --msgid 12 "$QM" OUT IN; echo "exit $?"
mqadmin move "$QM" OUT OUT; echo "exit $?"
echo "DISPLAY QLOCAL(*) WHERE(CURDEPTH GT 0)" | mqadmin run "$QM"
echo "-- a body longer than the first buffer, between two others, read whole"
echo "DEFINE QLOCAL(BIG)" | mqadmin run "$QM" > /dev/null
head -c 70000 /dev/zero | tr '\0' z > big
mqadmin put "$QM" BIG first && mqadmin put --file big "$QM" BIG && mqadmin put "$QM" BIG last
mqadmin browse "$QM" BIG | awk '{ print length($0), substr($0, 1, 5) }'
mqadmin delete --force "$QM"
