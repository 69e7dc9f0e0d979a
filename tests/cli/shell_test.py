#!/usr/bin/env python3
"""mqadmin as an operator drives it live: `run` at a terminal (a pseudo-terminal here) answers each
statement as it is typed and another process sees what it defined before the shell ends; `run`
and `put` on a pipe act on each line as it arrives, `browse --wait` into a pipe writes each
message as it comes, and long work counts its messages at a terminal only. Usage: shell_test.py
MQADMIN"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import time

MQADMIN = sys.argv[1]
QM = "QM1"
PATIENCE = 60  # seconds before a step that never comes is a failure


def mqadmin(*args, stdin=None):
    return subprocess.run([MQADMIN, *args], input=stdin, capture_output=True, text=True)


def until(what, check):
    deadline = time.monotonic() + PATIENCE
    while not check():
        if time.monotonic() > deadline:
            sys.exit(f"FAIL: {what}")
        time.sleep(0.05)


def visible(queue):
    return f"QUEUE({queue})" in mqadmin("run", QM, stdin=f"DISPLAY QLOCAL({queue})\n").stdout


def depth(queue):
    out = mqadmin("run", QM, stdin=f"DISPLAY QLOCAL({queue}) CURDEPTH\n").stdout
    return int(out.split("CURDEPTH(")[1].split(")")[0])


class Terminal:
    """mqadmin run QM at the far end of a pseudo-terminal."""

    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(MQADMIN, [MQADMIN, "run", QM])
        self.seen = ""

    def expect(self, text):
        deadline = time.monotonic() + PATIENCE
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                sys.exit(f"FAIL: waited for {text!r}; the terminal shows:\n{self.seen}")
            try:
                self.seen += os.read(self.fd, 4096).decode()
            except OSError:  # the far end closed
                sys.exit(f"FAIL: the shell ended before {text!r}; it showed:\n{self.seen}")
        before, _, self.seen = self.seen.partition(text)
        return before

    def type(self, line):
        os.write(self.fd, line.encode())

    def status(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)


def terminal_shell():
    t = Terminal()
    t.expect("END or Ctrl-D leaves")
    t.expect(f"{QM}> ")
    t.type("DEFINE QLOCAL(TYPED)\n")
    t.expect("QUEUE(TYPED) defined")
    t.expect(f"{QM}> ")
    assert visible("TYPED"), "another process does not see the queue while the shell runs"
    t.type("def ql(cont) -\n")
    t.expect("   > ")
    t.type("  MAXDEPTH(7)\n")
    t.expect("QUEUE(CONT) defined")
    t.type("DISPLAY QLOCAL(CONT) MAXDEPTH\n")
    t.expect("QUEUE(CONT) TYPE(QLOCAL) MAXDEPTH(7)")
    t.type("FROBNICATE\n")
    t.expect("unknown command FROBNICATE")
    t.expect(f"{QM}> ")
    t.type("end\n")
    assert t.status() == 1, "a shell with one failed statement exits 1"

    t = Terminal()
    t.expect(f"{QM}> ")
    t.type("\x04")  # Ctrl-D
    assert t.status() == 0, "Ctrl-D ends a shell without failures with 0"


def pipes():
    run = subprocess.Popen([MQADMIN, "run", QM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    run.stdin.write("DEFINE QLOCAL(PIPED)\n")
    run.stdin.flush()
    assert run.stdout.readline() == "QUEUE(PIPED) defined\n"
    until("a piped DEFINE is seen before the end of the input", lambda: visible("PIPED"))
    run.stdin.write("END\nDEFINE QLOCAL(AFTER.END)\n")
    run.stdin.close()
    assert run.wait() == 0
    assert not visible("AFTER.END"), "a statement after END ran"

    put = subprocess.Popen([MQADMIN, "put", QM, "PIPED"], stdin=subprocess.PIPE, text=True)
    put.stdin.write("a\n")
    put.stdin.flush()
    until("a line put from a pipe arrives before the pipe closes", lambda: depth("PIPED") == 1)
    put.stdin.write("b\n")
    put.stdin.close()
    assert put.wait() == 0 and depth("PIPED") == 2

    browse = subprocess.Popen([MQADMIN, "browse", "--wait", str(PATIENCE), "--count", "3", QM, "PIPED"],
                              stdout=subprocess.PIPE, text=True)
    assert browse.stdout.readline() == "a\n" and browse.stdout.readline() == "b\n"
    assert mqadmin("put", QM, "PIPED", "c").returncode == 0
    assert browse.stdout.readline() == "c\n", "browse --wait shows a message that came while it waited"
    assert browse.wait() == 0


def at_terminal(*args):
    """What mqadmin ARGS writes to a terminal, standard output and error together."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(MQADMIN, [MQADMIN, *args])
    seen = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the far end closed
            break
        if not chunk:
            break
        seen += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return seen.decode()


def progress():
    assert mqadmin("run", QM, stdin="DEFINE QLOCAL(BULK) MAXDEPTH(10000)\n").returncode == 0
    assert mqadmin("put", QM, "BULK", stdin="".join(f"m{i}\n" for i in range(2500))).returncode == 0
    shown = at_terminal("dump", QM, "BULK", "bulk.dump")
    assert "\rdumping BULK: 1000 messages\rdumping BULK: 2000 messages\r\x1b[K" in shown, repr(shown)
    assert shown.endswith("dumped 2500 messages from BULK to bulk.dump\r\n"), repr(shown)
    piped = mqadmin("copy", QM, "BULK", "PIPED")
    assert piped.stderr == "" and piped.stdout == "copied 2500 messages from BULK to PIPED\n", piped


def main():
    with tempfile.TemporaryDirectory() as store:
        os.environ.update(MQI_STORE_DIR=store, MQI_QUIET="1")
        os.environ.pop("MQI_SERVER", None)
        assert mqadmin("create", QM).returncode == 0
        terminal_shell()
        pipes()
        os.chdir(store)
        progress()
        mqadmin("delete", "--force", QM)
    print("shell: ok")


main()
