#!/usr/bin/python3
"""The real tunelo in tmux, heard through SDL's disk driver or through a PulseAudio server
of the test's own: Page Up and Page Down shift the letter keys an octave. Page Up then z
sounds o3c (523 Hz); two more Page Downs then z, o1c (131 Hz). Each note is waited for in
what was heard.

    e2e_octave.py PATH/TO/tunelo [disk|pulse]
"""

import os
import sys

from harness.piano import (Checks, exit_piano, pitch, run_script, start_piano,
                           wait_for_notes)
from harness.pulse import pane_with_device
from harness.tmux import require_module, require_tools


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    require_tools("tmux", "infocmp", "tic")
    require_module("numpy")
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    kind = sys.argv[2] if len(sys.argv) == 3 else "disk"
    with pane_with_device("octave", kind) as (tmux, device):
        device.record()
        start_piano(tmux, binary, env=device.env, wait_for="Tunelo 1.0")
        tmux.keys("PPage")
        tmux.send("z")
        wait_for_notes(tmux, device.samples, 1)
        tmux.keys("NPage", "NPage")
        tmux.send("z")
        raw, found = wait_for_notes(tmux, device.samples, 2)
        check(len(found) == 2, f"{len(found)} notes heard, want 2")
        for (a, b), hz in zip(found, (523.25, 130.81)):
            measured = pitch(raw, a, b)
            print(f"heard {measured:.1f} Hz, want {hz} Hz")
            check(abs(measured - hz) < hz * 0.006, f"{measured:.1f} Hz, want {hz} Hz")
        exit_piano(tmux, check)
    return check.status()


if __name__ == "__main__":
    run_script(main)
