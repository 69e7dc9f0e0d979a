# A dump is a new private file renamed into place, whatever the umask and whatever stood at its
# name: a link there is replaced, never written through.
mqadmin create QM1 > /dev/null
echo "DEFINE QLOCAL(Q1)" | mqadmin run QM1 > /dev/null
mqadmin put QM1 Q1 one two
echo "not to be overwritten" > target
ln -s target linked.dump
umask 000
mqadmin dump QM1 Q1 new.dump
mqadmin dump QM1 Q1 linked.dump
stat -c '%a %F' new.dump linked.dump
cat target
find . -mindepth 1 -maxdepth 1 ! -name store ! -name output -printf '%P\n' | sort
