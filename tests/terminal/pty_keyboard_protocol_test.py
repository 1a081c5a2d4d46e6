"""The kitty keyboard protocol through a pseudo-terminal that this test drives itself, as
a terminal that speaks it would: it answers the back-end's query of the flags, sees the
flags pushed, sends presses, repeats and releases, and sees the flags popped on each way
out (a normal end, SIGTERM, Ctrl+C as the protocol sends it) and around a suspension. A
terminal that never answers never gets the flags.

Usage: pty_keyboard_protocol_test.py TUNELO-TERM-ECHO
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from harness.piano import Checks, read, run_script

QUERY = b"\x1b[?u"
PUSH = b"\x1b[>15u"
POP = b"\x1b[<u"
TIMEOUT = 20.0


class Pty:
    """The program on a pseudo-terminal of 80x25, its output gathered as it comes."""

    def __init__(self, program, log, option="--log"):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        self.process = subprocess.Popen([program, option, log], stdin=slave, stdout=slave,
                                        stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        os.close(slave)
        self.output = b""

    def read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has gone and the terminal with it
            return False
        self.output += data
        return bool(data)

    def wait_for(self, data, after=0):
        deadline = time.monotonic() + TIMEOUT
        while self.output.find(data, after) < 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"{data!r} never came; the output ends {self.output[-200:]!r}")
            self.read_some(0.1)
        return self.output.find(data, after)

    def send(self, data):
        os.write(self.master, data)

    def finish(self):
        """Reads the output to the program's end; its exit status."""
        deadline = time.monotonic() + TIMEOUT
        while self.process.poll() is None and time.monotonic() < deadline:
            self.read_some(0.1)
        while self.read_some(0.2):
            pass
        status = self.process.wait(timeout=TIMEOUT)
        os.close(self.master)
        return status


def wait_for_line(pty, log, line):
    """Waits for the program to log line, reading its output meanwhile: a program whose
    terminal is not read blocks in its drawing and reads no keys."""
    deadline = time.monotonic() + TIMEOUT
    while line not in (read(log) or "").splitlines():
        if time.monotonic() > deadline:
            raise AssertionError(f"the log never showed {line!r}: {read(log)!r}")
        pty.read_some(0.02)


def wait_stopped(pid):
    deadline = time.monotonic() + TIMEOUT
    while True:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return
        if time.monotonic() > deadline:
            raise AssertionError("the program never stopped after SIGTSTP")
        time.sleep(0.01)


def main():
    program = sys.argv[1]
    check = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "events.log")

        # Answered: pushed, keys with their event types, popped after a normal end.
        pty = Pty(program, log)
        pty.wait_for(QUERY)
        pty.send(b"\x1b[?0u")
        pushed = pty.wait_for(PUSH)
        pty.send(b"\x1b[122u\x1b[122;1:2u\x1b[122;1:3u\x1b[27u")
        for line in ("key Character z", "key Character z repeat", "key Character z release",
                     "key Escape"):
            wait_for_line(pty, log, line)
        pty.send(b"\x1b[113u")  # q, as the protocol sends it: the echo program ends
        status = pty.finish()
        check(status == 0, f"a normal end: status {status}")
        check(pty.output.find(POP, pushed) > 0, "the flags are popped at a normal end")

        # SIGTERM while the program waits for input.
        pty = Pty(program, log)
        pty.wait_for(QUERY)
        pty.send(b"\x1b[?0u")
        pushed = pty.wait_for(PUSH)
        pty.send(b"\x1b[98u")
        wait_for_line(pty, log, "key Character b")
        pty.process.send_signal(signal.SIGTERM)
        status = pty.finish()
        check(status == 128 + signal.SIGTERM, f"SIGTERM: status {status}")
        check(pty.output.find(POP, pushed) > 0, "the flags are popped after SIGTERM")

        # A suspension pops them and the resumption pushes them again; Ctrl+C, a key under
        # the protocol, still interrupts.
        pty = Pty(program, log)
        pty.wait_for(QUERY)
        pty.send(b"\x1b[?0u")
        pushed = pty.wait_for(PUSH)
        pty.process.send_signal(signal.SIGTSTP)
        popped = pty.wait_for(POP, pushed)
        wait_stopped(pty.process.pid)  # SIGCONT before the stop would be lost
        pty.process.send_signal(signal.SIGCONT)
        pushed_again = pty.wait_for(PUSH, popped)
        pty.send(b"\x1b[99;5u")
        status = pty.finish()
        check(status == 128 + signal.SIGINT, f"Ctrl+C: status {status}")
        check(pty.output.find(POP, pushed_again) > 0, "the flags are popped after Ctrl+C")

        # Never answered: the flags are never pushed, and the keys are the legacy ones.
        pty = Pty(program, log)
        pty.wait_for(QUERY)
        pty.send(b"z")
        wait_for_line(pty, log, "key Character z")
        pty.send(b"q")
        status = pty.finish()
        check(status == 0, f"no answer, a normal end: status {status}")
        check(PUSH not in pty.output and POP not in pty.output,
              "a terminal that did not answer never sees the flags")
    return check.status()


if __name__ == "__main__":
    run_script(main)
