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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_harness import Tmux, require_tools  # noqa: E402
from tmux_demo_test import BUTTON, click  # noqa: E402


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


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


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
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        start_ticks, start = cpu_ticks(pid), time.monotonic()
        time.sleep(seconds)
        used = (cpu_ticks(pid) - start_ticks) / ticks_per_second
        elapsed = time.monotonic() - start

        print(f"first frame (start-up included): {first} bytes")
        print(f"press on the focused button (label changes): {same} bytes")
        print(f"press on another button (focus moves, label changes): {moved} bytes")
        print(f"press on a press-reporting control: {key} bytes")
        print(f"idle loop: {used:.3f} s of CPU in {elapsed:.1f} s = "
              f"{100 * used / elapsed:.3f}% of a core")
    finally:
        t.close()


if __name__ == "__main__":
    main()
