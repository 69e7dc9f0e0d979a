# A monitor record decoded from a file: an alert as a line and as JSON, a statistics record, and a
# message that is no record.
header() {
  printf '02.00\0VXMON'; head -c 11 /dev/zero
  printf '02.00\0XML'; head -c 8 /dev/zero
  printf '01.00\0%s' "$1"; head -c $((41 - ${#1})) /dev/zero
}
{ header 00000
  printf '<VXMON><MSGTYP>ALQ</MSGTYP><LOCATION>LON</LOCATION><SERVICE>tpQueDepth</SERVICE>'
  printf '<INTERFACE>VXMON</INTERFACE><INTRVERS>02.00</INTRVERS><SENDER>RATEHOST</SENDER>'
  printf '<SERVERID>SRV0001</SERVERID><VENDOR>MQS</VENDOR><DATE>12222026</DATE><TIME>19:07:02</TIME>'
  printf '<ACTION>4</ACTION><TEXT>Queue depth of 612 has exceeded threshold of 500</TEXT>'
  printf '<QUEDEPTH>612</QUEDEPTH></VXMON>\0'; } > alert.msg
{ header 00000
  printf '<VXMON><MSGTYP>STM</MSGTYP><LOCATION>LON</LOCATION><DATE>12222026</DATE>'
  printf '<TIME>19:08:00</TIME><SNDSTAT>21</SNDSTAT><SNDSERV>FXRAT</SNDSERV></VXMON>\0'; } > stats.msg
mqadmin decode alert.msg
mqadmin decode --json alert.msg
mqadmin decode < stats.msg
printf 'plain text that is no record' | mqadmin decode; echo "exit $?"
# A record's text is shown safely: a C1 control (a CSI) and bytes that are no UTF-8 escaped, a
# backslash doubled, UTF-8 text kept; in JSON the UTF-8 as it is, the control as \u009b and the
# bytes that are no UTF-8 as the Latin-1 characters they would be.
{ header 00000
  printf '<VXMON><MSGTYP>ALE</MSGTYP><SERVICE>Z\303\274rich</SERVICE><DATE>12222026</DATE><TIME>19:07:03</TIME>'
  printf '<ACTION>0</ACTION><TEXT>a\302\2332Jb\\c\377\376</TEXT></VXMON>\0'; } > hostile.msg
mqadmin decode hostile.msg
mqadmin decode --json hostile.msg
