#!/usr/bin/env bash
# completion.sh COMPLETION_FILE MQADMIN
# Completes mqadmin command lines with the installed bash completion and checks the candidates:
# commands and options come from mqadmin's own help, names from a scratch store.
set -euo pipefail
completion=$1 mqadmin=$2
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
PATH="$(dirname "$mqadmin"):$PATH"
MQI_STORE_DIR=$(mktemp -d)
export MQI_STORE_DIR
trap 'rm -rf "$MQI_STORE_DIR"' EXIT
unset MQI_SERVER
mqadmin create QM1 >/dev/null
echo "DEFINE QLOCAL(FX_IN)" | mqadmin run QM1 >/dev/null

# candidates WORD... : what completing the last word offers, one per line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _mqadmin mqadmin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

expect() {
  local want=$1; shift
  local got
  got=$(candidates "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want " ] || { echo "completing '$*': got '$got', want '$want'"; exit 1; }
}

expect "create" mqadmin cr
expect "browse" mqadmin --store "$MQI_STORE_DIR" br
expect "copy create" mqadmin c
expect "decode delete dump" mqadmin d
expect "list load" mqadmin l
expect "--correlid --count --decode --help --hex --json --msgid --raw --wait" mqadmin get --
expect "--correlid --count --help --keep-header --msgid" mqadmin move --
expect "--force --help" mqadmin delete --
expect "QM1" mqadmin status Q
expect "FX_IN" mqadmin get --wait 5 QM1 F
# Both queues of a move or copy, and the queue of a dump, also after options that take a value.
expect "FX_IN" mqadmin move --count 2 QM1 F
expect "FX_IN" mqadmin copy --msgid 00 QM1 FX_IN F
expect "FX_IN" mqadmin dump QM1 F
expect "FX_IN" mqadmin put --header --interface FXRAT --key K1 QM1 F
# A value is no argument: nothing is offered for it, and the queue manager follows it.
expect "" mqadmin put --key Q
expect "QM1" mqadmin put --file rate.xml Q
echo "completion: ok"
