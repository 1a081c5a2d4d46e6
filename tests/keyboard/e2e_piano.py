#!/usr/bin/python3
"""The real tunelo in tmux, with SDL's disk driver for the sound.

Clicks are SGR mouse reports sent to the pane; the first screen is compared with the
headless golden; the sound file is cut into notes whose pitch (rising zero crossings with
hysteresis) and length (in player ticks) are measured. Prints the figures it measures:
bytes written to the terminal per key click, idle CPU, and the time to the first full
frame. A second run without a sound device checks the silent clock and its notice.

    e2e_piano.py PATH/TO/tunelo PATH/TO/tests/golden/piano_start.txt
"""

import os
import sys
import time

from harness.piano import (RATE, Checks, capture, check_notes, click, describe, idle_cpu, notes,
                           run_script)
from harness.tmux import Tmux, read_golden, require_module, require_tools


def first_screen(tmux, want, start, timeout=10.0):
    """Seconds from start until the pane shows the golden screen."""
    while True:
        got = capture(tmux)
        if not got.differences(want, limit=1):
            return time.monotonic() - start
        if time.monotonic() - start > timeout:
            raise AssertionError("the first screen differs from the golden:\n" +
                                 "\n".join(got.differences(want)) + "\n" + got.text())
        time.sleep(0.005)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    require_tools("tmux", "infocmp", "tic")
    np = require_module("numpy")
    binary, want = os.path.abspath(sys.argv[1]), read_golden(sys.argv[2])
    check = Checks()

    # With the sound going to a file.
    tmux = Tmux("piano")
    try:
        sound, output, errors = tmux.path("sound.raw"), tmux.path("out"), tmux.path("err")
        started = time.monotonic()
        tmux.start([], shell=f"exec {binary} 2>{errors}",
                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
        frame = first_screen(tmux, want, started)
        print(f"time from start to the first full frame: {frame * 1000:.0f} ms")
        print(f"idle CPU over 10 s: {idle_cpu(tmux.pid()) * 100:.2f} % of one core")

        # Bytes to the terminal for a key click, with the terminal quiet before and after.
        tmux.tmux("pipe-pane", "-o", "-t", "t", f"cat >> {output}")
        time.sleep(0.3)
        size = [os.path.getsize(output) if os.path.exists(output) else 0]
        for _ in range(2):  # the focus moves to the key, then the key has the focus
            click(tmux, "Command5")
            time.sleep(0.8)
            size.append(os.path.getsize(output) if os.path.exists(output) else 0)
        tmux.tmux("pipe-pane", "-t", "t")
        print(f"bytes written to the terminal for one key click: {size[1] - size[0]} "
              f"(the focus moves to the key), {size[2] - size[1]} (the key has the focus)")
        check(size[1] > size[0], "nothing was written for a click that moves the focus")

        # Three keys in quick succession: each waits for the one before, gap included.
        for name in ("Command1", "Command19", "CSharp"):
            click(tmux, name)
            time.sleep(0.05)
        time.sleep(2.0)
        # Record three keys, stop, play them back at tempo 200.
        click(tmux, "Recordbutton")
        time.sleep(0.2)
        for name in ("Command1", "Command5", "Command8"):
            click(tmux, name)
            time.sleep(0.05)
        time.sleep(2.0)
        click(tmux, "Stopbutton")
        time.sleep(0.2)
        click(tmux, "Playbutton")
        time.sleep(2.0)

        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        check(status == 0, f"exit status after Exitbutton: {status}")
        modes = tmux.display("#{alternate_on} #{mouse_any_flag}")
        check(modes == "0 0", f"alternate screen and mouse mode after the end: {modes}")
        other = tmux.display("#{mouse_button_flag} #{mouse_standard_flag} #{mouse_sgr_flag}")
        check(other == "0 0 0", f"mouse button, standard and SGR modes after the end: {other}")

        # The device asks for 16-bit mono at 48 kHz and the disk driver writes what the
        # device got; it is open only while notes play. Read that way, every pitch and every
        # length below comes out right, which another rate or a second channel would not.
        raw = np.fromfile(sound, dtype="<i2")
        print(f"sound file: {os.path.getsize(sound)} bytes, read as 16-bit mono at 48 kHz: "
              f"{raw.size / RATE:.2f} s")
        found = notes(raw)
        print("notes: " + describe(raw, found))
        # Command5 twice (the byte counts); Command1, Command19, CSharp; the three recorded
        # keys as they were played; the playback: (Hz, sounding ticks, following gap).
        # Within one playback the notes follow one another to the tick. Between two clicks
        # the next note goes in once the handler has seen the player idle, which it can
        # only see between two audio callbacks: up to one callback (256 frames, about 3
        # ticks) later.
        clicks, playback = (1.0, 4.0), (1.0, 1.0)
        expected = [(392, 262, None, *clicks), (392, 262, None, *clicks),
                    (262, 262, 37, *clicks), (1568, 262, 37, *clicks), (277, 262, None, *clicks),
                    (262, 262, 37, *clicks), (392, 262, 37, *clicks), (523, 262, None, *clicks),
                    (262, 157, 22, *playback), (392, 157, 22, *playback),
                    (523, 157, None, *playback)]
        check_notes(check, raw, found, expected)
        with open(errors) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        check(not lines, "standard error although the sound device opened: " + " | ".join(lines))
    finally:
        tmux.close()

    # Without a sound device: the silent clock, and one line about it once the screen is gone.
    tmux = Tmux("piano-silent")
    try:
        errors = tmux.path("err")
        tmux.start([], shell=f"exec {binary} 2>{errors}", env={"SDL_AUDIODRIVER": "no-such"})
        first_screen(tmux, want, time.monotonic())
        # On 24 rows the top row goes and the status line stays on the bottom one.
        tmux.resize(80, 24)
        shown = want.window(1, 0, rows=24)
        tmux.wait_for(lambda: not capture(tmux).window(0, 0, rows=24).differences(shown),
                      "the screen without its top row, the status line at the bottom, on 80x24")
        tmux.resize(80, 25)
        first_screen(tmux, want, time.monotonic())
        idle = idle_cpu(tmux.pid())
        print(f"idle CPU over 10 s without a sound device: {idle * 100:.2f} % of one core")
        click(tmux, "Command1")
        time.sleep(0.7)
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        check(status == 0, f"without a sound device: exit status {status}")
        with open(errors) as f:
            lines = f.read().splitlines()
        print("standard error without a sound device: " + " | ".join(lines))
        check(len(lines) == 1 and "without sound" in lines[0],
              "without a sound device, standard error should hold one line saying so")
    finally:
        tmux.close()

    return check.status()


if __name__ == "__main__":
    run_script(main)
