#!/usr/bin/python3
"""Measures the terminal back-end with tunelo-demo in tmux (a measurement, not a test):
bytes written for the first full frame and for single button presses, and the CPU
share of the idle event loop over 10 seconds.

    measure_terminal.py PATH/TO/tunelo-demo [SECONDS]

The demo runs under `script`, which records every byte it writes to the terminal.
"""

import os
import sys
import time

from harness.tmux import Tmux, require_tools
from tmux_demo_test import click


def descendants(pid):
    out = []
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = [int(c) for c in f.read().split()]
    except OSError:
        return out
    for child in children:
        out += [child] + descendants(child)
    return out


def cpu_seconds(pid):
    """utime + stime from /proc/PID/stat (in clock ticks), and the scheduler's own count
    of time on a CPU (nanoseconds, finer) where the kernel keeps it."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return ticks, int(f.read().split()[0]) / 1e9
    except OSError:
        return ticks, None


def main():
    require_tools("tmux", "script", "infocmp", "tic")
    demo = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    t = Tmux("measure")
    try:
        record = t.path("written")
        t.start(["script", "-q", "-f", "-O", record, "-c", demo])
        t.wait_for_text("Terminal Demo")
        time.sleep(0.5)
        with open(record, "rb") as f:
            header = f.readline()  # script's own "Script started on ..." line
        first = os.path.getsize(record) - (len(header) if header.startswith(b"Script") else 0)

        def press(button, want):
            before = os.path.getsize(record)
            t.send(click(button))
            t.wait_for(lambda: f"Clicks: {want} " in t.capture().text(), f"clicks {want}")
            time.sleep(0.3)
            return os.path.getsize(record) - before

        same = press("One", "1")      # the focused button: only the label changes
        moved = press("Two", "12")    # the focus moves as well
        key = press("Key", "12k")     # a press-reporting control

        pids = [p for p in descendants(t.pid()) if open(f"/proc/{p}/comm").read().strip()
                == "tunelo-demo"]
        assert pids, "no tunelo-demo process found"
        pid = pids[0]
        (ticks_before, run_before), start = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        ticks_after, run_after = cpu_seconds(pid)
        elapsed = time.monotonic() - start
        used = ticks_after - ticks_before

        print(f"first frame (start-up included): {first} bytes")
        print(f"press on the focused button (label changes): {same} bytes")
        print(f"press on another button (focus moves, label changes): {moved} bytes")
        print(f"press on a press-reporting control: {key} bytes")
        print(f"idle loop: utime+stime {used:.2f} s in {elapsed:.1f} s = "
              f"{100 * used / elapsed:.3f}% of a core")
        if run_before is not None:
            ran = run_after - run_before
            print(f"idle loop: on a CPU {ran * 1e3:.3f} ms in {elapsed:.1f} s = "
                  f"{100 * ran / elapsed:.5f}% of a core")
    finally:
        t.close()


if __name__ == "__main__":
    main()
