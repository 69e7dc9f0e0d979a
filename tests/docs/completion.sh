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
expect "--count --decode --help --hex --json --wait" mqadmin get --
expect "QM1" mqadmin status Q
expect "FX_IN" mqadmin get --wait 5 QM1 F
echo "completion: ok"
