#!/usr/bin/env python3
"""Start-up of the piano against a bare ncurses screen (bench/app/bare_screen.cpp): the
time from starting each program on an 80x25 pseudo-terminal to the last byte of its
first frame, alternating between the two, in one run. The first frame has ended when the
program has been quiet for a while (QUIET_S); the figure is the time of its last byte.
The goal: the piano within 1.3x of the bare screen.

Usage: startup.py --binary PATH/TO/tunelo --anchor PATH/TO/bare-screen [--runs N]
                  [--term TERM] [--before PATH/TO/older/tunelo]

--before adds another build of the piano to the same run, for a before and after.
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import termios
import time

QUIET_S = 0.5   # no byte for this long: the first frame is complete
LIMIT_S = 10.0  # a program that never settles


def start(argv, term):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(os.environ, TERM=term, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    began = time.monotonic()
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True, preexec_fn=controlling_terminal)
    os.close(slave)
    return process, master, began


def first_frame(argv, term):
    """(seconds to the last byte of the first frame, bytes of it)."""
    process, master, began = start(argv, term)
    last = None
    size = 0
    try:
        while time.monotonic() - began < LIMIT_S:
            ready, _, _ = select.select([master], [], [], QUIET_S)
            if not ready:
                if last is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break  # the program ended
            if not chunk:
                break
            last = time.monotonic()
            size += len(chunk)
        else:
            raise SystemExit(f"{argv[0]}: no quiet first frame within {LIMIT_S} s")
    finally:
        process.send_signal(signal.SIGTERM)
        while True:  # drain what it writes on the way out, so that it is not blocked
            ready, _, _ = select.select([master], [], [], 2)
            try:
                if not ready or not os.read(master, 65536):
                    break
            except OSError:
                break
        process.wait(timeout=10)
        os.close(master)
    if last is None:
        raise SystemExit(f"{argv[0]}: wrote nothing")
    return last - began, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--anchor", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--before")
    args = parser.parse_args()
    piano, bare, before = [], [], []
    for _ in range(args.runs):
        bare.append(first_frame([args.anchor], args.term))
        piano.append(first_frame([args.binary], args.term))
        if args.before:
            before.append(first_frame([args.before], args.term))
    print(f"start-up: time to the last byte of the first frame, {args.runs} runs each, "
          f"alternating, TERM={args.term}")
    print(f"  {'':28}{'median ms':>10}{'min ms':>8}{'max ms':>8}{'bytes':>7}")
    rows = [("bare ncurses screen (anchor)", bare), ("tunelo", piano)]
    if before:
        rows.append(("tunelo before", before))
    for name, runs in rows:
        times = [t * 1000 for t, _ in runs]
        print(f"  {name:28}{statistics.median(times):10.1f}{min(times):8.1f}"
              f"{max(times):8.1f}{runs[-1][1]:7d}")
    for name, runs in rows[1:]:
        ratio = statistics.median(t for t, _ in runs) / statistics.median(t for t, _ in bare)
        print(f"  {name}: {ratio:.2f}x the bare screen (goal 1.3x)")


if __name__ == "__main__":
    main()
