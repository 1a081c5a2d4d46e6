#!/usr/bin/python3
"""The real tunelo in tmux, heard through SDL's disk driver or through a PulseAudio server
of the test's own: Page Up and Page Down shift the letter keys an octave. Page Up then z
sounds o3c (523 Hz); two more Page Downs then z, o1c (131 Hz). Each note is waited for in
what was heard.

    e2e_octave.py PATH/TO/tunelo [disk|pulse]
"""


from harness.piano import (Checks, exit_piano, piano_arguments, pitch, run_script, start_piano,
                           wait_for_notes)
from harness.pulse import pane_with_device


def main():
    binary, kind, _ = piano_arguments(__doc__)
    check = Checks()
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
