"""Keys are dated when their bytes arrive, not when the program reads them: the back-end
on a pseudo-terminal that this test drives is stopped (SIGSTOP) while two keys are
written half a second apart, and once it runs again it reads both at once; their dates
keep the spacing of the writes. A lone Esc comes as the Escape key, however late it is
read.

Usage: pty_arrivals_test.py TUNELO-TERM-ECHO
"""

import os
import signal
import sys
import tempfile
import time

from harness.piano import Checks, read, run_script
from pty_keyboard_protocol_test import QUERY, Pty, wait_stopped

SPACING = 0.5  # seconds between the two writes while the program is stopped


def arrivals(log):
    """The logged events as (text, arrival in seconds of the monotonic clock)."""
    out = []
    for line in (read(log) or "").splitlines():
        text, _, ns = line.rpartition(" @ ")
        if text:
            out.append((text, int(ns) / 1e9))
    return out


def wait_for_events(pty, log, count):
    deadline = time.monotonic() + 20.0
    while len(arrivals(log)) < count:
        if time.monotonic() > deadline:
            raise AssertionError(f"{count} events never came: {read(log)!r}")
        pty.read_some(0.02)
    return arrivals(log)


def main():
    program = sys.argv[1]
    check = Checks()
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "events.log")
        pty = Pty(program, log, "--log-arrivals")
        pty.wait_for(QUERY)
        pty.send(b"x")  # the program reads keys
        wait_for_events(pty, log, 1)

        pty.process.send_signal(signal.SIGSTOP)
        wait_stopped(pty.process.pid)
        written_b = time.monotonic()
        pty.send(b"b")
        time.sleep(SPACING)  # the spacing under test, written while the program is stopped
        written_c = time.monotonic()
        pty.send(b"c\x1b")
        time.sleep(SPACING)
        pty.process.send_signal(signal.SIGCONT)
        events = wait_for_events(pty, log, 4)
        (_, b), (_, c), (escape, at_escape) = events[1], events[2], events[3]
        check([e[0] for e in events[1:3]] == ["key Character b", "key Character c"],
              f"the keys written while stopped: {events}")
        check(b >= written_b and c >= written_c, f"dated after their writes: {events}")
        check(c - b >= SPACING * 0.6,
              f"the stall kept the keys' spacing: {c - b:.3f} s for {written_c - written_b:.3f} s")
        check(escape == "key Escape" and at_escape - c < SPACING * 0.5,
              f"a lone Esc read late is the Escape key, dated by its arrival: {events[3]}")
        pty.send(b"q")
        status = pty.finish()
        check(status == 0, f"a normal end: status {status}")
    return check.status()


if __name__ == "__main__":
    run_script(main)
