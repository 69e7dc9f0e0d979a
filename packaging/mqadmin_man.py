#!/usr/bin/env python3
"""mqadmin_man.py MQADMIN OUTPUT
Writes the man page mqadmin(1) from the program itself, so that the page and `--help` cannot
drift: the synopsis and commands from `mqadmin --help` and each `mqadmin COMMAND --help`, the exit
statuses from the table they print; the sections the program does not print (ENVIRONMENT, FILES,
SEE ALSO) are written here. Compressed as OUTPUT.gz."""
import gzip
import re
import subprocess
import sys

program, output = sys.argv[1], sys.argv[2]


def run(*args):
    return subprocess.run([program, *args], capture_output=True, text=True, check=True).stdout


def roff(text):
    """Plain text as roff: backslashes and leading dots or quotes made literal."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join("\\&" + line if line.startswith((".", "'")) else line for line in text.split("\n"))


help_text = run("--help")
version = run("--version").split()[-1]
commands = re.findall(r"^  mqadmin ([a-z]+) ", help_text, re.M)
exit_table = re.findall(r"^  ([0-9])  (.*)$", help_text.split("Exit status")[1], re.M)
assert commands and exit_table, "mqadmin --help has no commands or no exit statuses"

page = [f'.TH MQADMIN 1 "" "vxlink {version}" "User Commands"',
        ".SH NAME", "mqadmin \\- create queue managers, define queues, put, get, move, dump and decode messages",
        ".SH SYNOPSIS", ".B mqadmin", "[\\fB\\-\\-store\\fR \\fIDIR\\fR] \\fICOMMAND\\fR \\fIARGS\\fR...", ".br",
        ".B mqadmin", "\\fICOMMAND\\fR \\fB\\-\\-help\\fR", ".br", ".B mqadmin \\-\\-version",
        ".SH DESCRIPTION",
        "mqadmin creates, lists, starts, stops and deletes queue managers, runs the queue command",
        "language on them (as a shell at a terminal), exports their definitions, and puts, gets, browses,",
        "moves, copies, dumps, loads and decodes messages, on the embedded queue manager and on a",
        "RabbitMQ broker alike. \\fB\\-\\-store\\fR \\fIDIR\\fR, before or after the command, names the store",
        "of the embedded queue managers.",
        ".SH COMMANDS"]
for command in commands:
    text = run(command, "--help").split("\nExit status:")[0]
    synopsis, _, body = text.partition("\n")
    page += [".TP", "\\fBmqadmin " + roff(synopsis.removeprefix("usage: mqadmin ")) + "\\fR", ".nf", roff(body), ".fi"]
page += [".SH EXIT STATUS", "The same for every command:"]
for code, meaning in exit_table:
    page += [".TP", f"\\fB{code}\\fR", roff(meaning)]
page += [
    ".SH ENVIRONMENT",
    ".TP", "\\fBMQI_STORE_DIR\\fR",
    "The store of the embedded queue managers (\\fB\\-\\-store\\fR sets it); default",
    "\\fI${XDG_STATE_HOME:\\-$HOME/.local/state}/mqi\\fR.",
    ".TP", "\\fBMQI_STORE_GROUP\\fR",
    "An operators' group that shares the store: directories 2770, files 0660. Every user of a",
    "group-writable store sets it.",
    ".TP", "\\fBMQI_SERVER\\fR",
    "\\fBamqp://\\fR\\fIHOST\\fR[\\fB:\\fR\\fIPORT\\fR][\\fB/\\fR\\fIVHOST\\fR] or \\fBamqps://\\fR...: a RabbitMQ broker",
    "instead of the store; unset for the store.",
    ".TP", "\\fBMQI_PASSWORD_FILE\\fR", "The file whose first line is the broker password.",
    ".TP", "\\fBMQI_SSL_CAFILE\\fR", "The CA certificates an \\fBamqps://\\fR broker is checked against.",
    ".TP", "\\fBMQI_QUIET\\fR", "1: the client's own lines on standard error are left out.",
    ".SH FILES",
    ".TP", "\\fI$MQI_STORE_DIR/QMNAME/qmgr.db\\fR", "The queues, messages and definitions of one queue manager.",
    ".TP", "\\fI$MQI_STORE_DIR/QMNAME/qmgr.sync\\fR",
    "The queue manager's shared file: locks, wake-ups and counters of its live connections.",
    ".TP", "\\fI/usr/share/bash\\-completion/completions/mqadmin\\fR", "Completion of commands, options and names.",
    ".SH SEE ALSO",
    "\\fBvxlink\\-monitor\\fR(1), \\fBsqlite3\\fR(1);",
    "the reference \\fI/usr/share/doc/vxlink/mqadmin.md\\fR, operation in",
    "\\fI/usr/share/doc/vxlink/operating.md\\fR, and \\fI/usr/share/doc/vxlink/troubleshooting.md\\fR.",
]
with gzip.GzipFile(output + ".gz", "wb", mtime=0) as out:
    out.write(("\n".join(page) + "\n").encode())
