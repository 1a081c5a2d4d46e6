#!/usr/bin/python3
"""The real tunelo in tmux, heard through a PulseAudio server that this script starts
itself (a null sink, its monitor recorded): the sound path a user meets.

Notes from idle (the stream corked after a pause, or just run dry) and notes clicked in
quick succession (they queue) are cut out of the recording and measured: pitch, length
in player ticks, and the gaps between queued notes. A note that starts a stream may lose
its first milliseconds in the recording (the server rewrites what its device has not
played yet, but what it has handed to the monitor stays), so such notes get a few ticks
of slack at their start; queued notes must follow one another to the tick.

    e2e_piano_pulse.py PATH/TO/tunelo
"""

import os
import sys
import tempfile
import time

from harness.piano import Checks, check_notes, click, describe, notes, run_script
from harness.tmux import Tmux, require_module, require_tools


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    require_tools("tmux", "infocmp", "tic", "pulseaudio", "pactl", "parec")
    require_module("numpy")
    from harness.pulse import Pulse, Recorder
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="tunelo-pulse-")
    pulse = Pulse(tmp)
    recorder = Recorder(pulse.env, 5)
    tmux = Tmux("piano-pulse")
    try:
        time.sleep(2.5)  # the idle null sink's 2-second blocks give way to short ones
        errors = tmux.path("err")
        tmux.start([], shell=f"exec {binary} 2>{errors}", env=pulse.client_env())
        tmux.wait_for_text("Record")
        time.sleep(0.5)
        click(tmux, "Command1")   # the very first note
        time.sleep(1.6)           # the stream has run dry and been corked
        click(tmux, "Command19")
        time.sleep(0.75)          # run dry, not yet corked
        click(tmux, "CSharp")
        time.sleep(1.0)
        for name in ("Command1", "Command5", "Command8"):  # they queue
            click(tmux, name)
            time.sleep(0.05)
        time.sleep(2.0)
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        check(status == 0, f"exit status after Exitbutton: {status}")
        time.sleep(0.3)
        raw = recorder.stop().samples
        recorder = None

        found = notes(raw)
        print("notes: " + describe(raw, found))
        # (Hz, sounding ticks, the gap to the next when queued, ticks short, ticks long):
        # notes that start a stream may be 6 ticks (10 ms) short.
        expected = [(262, 262, None, 6, 0), (1568, 262, None, 6, 0), (277, 262, None, 6, 0),
                    (262, 262, 37, 6, 1.5), (392, 262, 37, 1, 1.5), (523, 262, None, 1, 0)]
        check_notes(check, raw, found, expected)
        with open(errors) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        check(not lines, "standard error although the server answered: " + " | ".join(lines))
    finally:
        tmux.close()
        if recorder:
            recorder.stop()
        pulse.close()
    return check.status()


if __name__ == "__main__":
    run_script(main)
