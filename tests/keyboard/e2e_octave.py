#!/usr/bin/python3
"""The real tunelo in tmux with SDL's disk driver: Page Up and Page Down shift the letter
keys an octave. Page Up then z sounds o3c (523 Hz); two more Page Downs then z, o1c
(131 Hz). Each note is waited for in the sound file.

    e2e_octave.py PATH/TO/tunelo
"""

import os
import sys

from harness.piano import Checks, click, notes, pitch, run_script
from harness.tmux import Tmux, require_module, require_tools


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    require_tools("tmux", "infocmp", "tic")
    np = require_module("numpy")
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmux = Tmux("octave")
    try:
        sound = tmux.path("sound.raw")
        tmux.start([], shell=f"exec {binary} 2>/dev/null",
                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
        tmux.wait_for_text("Tunelo 1.0")

        def heard(count):
            """The notes once the file holds count of them, each ended by silence."""
            def found():
                if not os.path.exists(sound):
                    return None
                raw = np.fromfile(sound, dtype="<i2")
                stretches = notes(raw)
                ended = len(stretches) >= count and raw.size - stretches[count - 1][1] > 2400
                return (raw, stretches) if ended else None
            return tmux.wait_for(found, f"{count} notes in the sound file", timeout=15.0)

        tmux.keys("PPage")
        tmux.send("z")
        heard(1)
        tmux.keys("NPage", "NPage")
        tmux.send("z")
        raw, found = heard(2)
        for (a, b), hz in zip(found, (523.25, 130.81)):
            measured = pitch(raw, a, b)
            print(f"heard {measured:.1f} Hz, want {hz} Hz")
            check(abs(measured - hz) < hz * 0.006, f"{measured:.1f} Hz, want {hz} Hz")
        click(tmux, "Exitbutton")
        check(tmux.wait_dead(timeout=20.0) == 0, "exit status after Exitbutton")
    finally:
        tmux.close()
    return check.status()


if __name__ == "__main__":
    run_script(main)
