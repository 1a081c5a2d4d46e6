#!/usr/bin/python3
"""The real tunelo in a real terminal: xterm on its own Xvfb, clicked with xdotool.

One white key click (Command1) and then Exitbutton, as pointer clicks on the X server,
so the mouse reports are the ones xterm itself writes. Checks the exit status, the one
note in SDL's disk driver output (pitch and length, measured as in e2e_piano.py), and
that the program left the terminal as it found it: the same stty settings, the normal
screen back, and no mouse reports for a click after the end.

    e2e_xterm.py PATH/TO/tunelo
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from harness.piano import CONTROLS, RATE, Checks, notes, pitch, run_script, ticks
from harness.tmux import require_module, require_tools
from harness.xvfb import (cell_pixel, glyph_problems, pixel, start_xvfb, stop, wait_for,
                          xterm_window)

TOOLS = ("Xvfb", "xterm", "xdotool", "import")


def control_cell(name):
    """The middle cell of a control of M1, whose inside starts at screen row 3, col 1."""
    top, left, height, width = CONTROLS[name]
    return 1 + left + width // 2, 3 + top + height // 2


def is_piano_background(rgb):
    r, g, b = rgb
    return r < 80 and g > 150 and b > 150  # cyan


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    require_tools(*TOOLS)
    np = require_module("numpy")
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    work = tempfile.mkdtemp(prefix="tunelo-xterm-")
    path = lambda name: os.path.join(work, name)  # noqa: E731
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env.update(LANG="C.UTF-8", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path("sound.raw"))
    xvfb = xterm = None
    try:
        with open(path("xvfb.log"), "w") as log:
            xvfb, display = start_xvfb(env, log, first=90)
        env["DISPLAY"] = display

        # stty before and after, the exit status once that is written, then a reader that
        # gets every byte xterm sends from then on.
        q = {name: shlex.quote(path(name)) for name in
             ("before", "after", "err", "status", "typed")}
        script = (f"stty -g > {q['before']}; {shlex.quote(binary)} 2> {q['err']}; rc=$?; "
                  f"stty -g > {q['after']}; echo $rc > {q['status']}.new; "
                  f"mv {q['status']}.new {q['status']}; "
                  f"stty -icanon -echo min 1; exec cat > {q['typed']}")
        with open(path("xterm.log"), "w") as log:
            xterm = subprocess.Popen(
                ["xterm", "-geometry", "80x25+0+0", "-tn", "xterm-256color", "-u8",
                 "-e", "sh", "-c", script],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        window = xterm_window(env)

        def click(name):
            x, y = cell_pixel(*control_cell(name))
            subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y),
                            "click", "1"], env=env, check=True, timeout=10)

        # The piano is up once its cyan inside shows (screen row 4, col 2).
        wait_for("the piano's screen", lambda: is_piano_background(pixel(env, 2, 4)), 30)
        time.sleep(1.0)  # the first frame may still be drawing; clicks count once it is up
        problems = glyph_problems(env)
        check(not problems, "glyphs: " + "; ".join(problems))

        click("Command1")
        time.sleep(1.5)  # the note lasts 262 ticks, 0.45 s
        click("Exitbutton")
        wait_for("the exit status", lambda: os.path.exists(path("status")), 20)
        with open(path("status")) as f:
            status = f.read().strip()
        check(status == "0", f"exit status after Exitbutton: {status}")
        with open(path("before")) as f, open(path("after")) as g:
            before, after = f.read().strip(), g.read().strip()
        check(before == after, f"stty settings changed: {before} -> {after}")

        # The normal screen is back (the piano was on the alternate one), and a click now
        # sends nothing: only the key typed after it reaches the reader.
        time.sleep(0.5)
        colour = pixel(env, 2, 4)
        check(not is_piano_background(colour), f"the piano still shows after the end: {colour}")
        click("Command1")
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "z"], env=env, check=True, timeout=10)
        wait_for("the typed key", lambda: os.path.getsize(path("typed")) > 0, 10)
        time.sleep(0.3)
        with open(path("typed"), "rb") as f:
            typed = f.read()
        check(typed == b"z", f"bytes from xterm after the end, want only b'z': {typed!r}")

        raw = np.fromfile(path("sound.raw"), dtype="<i2")
        found = notes(raw)
        print(f"sound file: {raw.size / RATE:.2f} s; notes: " + ", ".join(
            f"{pitch(raw, a, b):.1f} Hz {ticks(b - a + 1):.1f} ticks" for a, b in found))
        check(len(found) == 1, f"{len(found)} notes, want 1")
        if found:
            a, b = found[0]
            measured, sounded = pitch(raw, a, b), ticks(b - a + 1)
            check(abs(measured - 262) < 262 * 0.01, f"{measured:.1f} Hz, want 262 Hz")
            check(abs(sounded - 262) < 1.5, f"sounds {sounded:.2f} ticks, want 262")
        with open(path("err")) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        check(not lines, "standard error: " + " | ".join(lines))
    finally:
        stop(xterm)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)

    return check.status()


if __name__ == "__main__":
    run_script(main, (AssertionError, subprocess.SubprocessError))
