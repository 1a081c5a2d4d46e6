#!/usr/bin/python3
"""Alt+letter in a default xterm, on its own Xvfb, typed with xdotool.

A default xterm sends Alt+R as the 8-bit meta character "ò" (C3 B2 in UTF-8). The piano
switches "meta sends escape" on while it runs and reads 8-bit meta characters as Alt as
well: Alt+R must start recording (the indicator turns red) and Alt+F4 end the program
with 0. Afterwards xterm's own setting is back: Alt+R sends "ò" again.

    e2e_xterm_keys.py PATH/TO/tunelo
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from harness.tmux import require_tools
from harness.xvfb import glyph_problems, pixel, start_xvfb, stop, wait_for, xterm_window

TOOLS = ("Xvfb", "xterm", "xdotool", "import")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    require_tools(*TOOLS)
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="tunelo-xterm-keys-")
    path = lambda name: os.path.join(work, name)  # noqa: E731
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env.update(LANG="C.UTF-8", SDL_AUDIODRIVER="dummy")
    env.pop("XENVIRONMENT", None)
    xvfb = xterm = None
    try:
        with open(path("xvfb.log"), "w") as log:
            xvfb, display = start_xvfb(env, log, first=140)
        env["DISPLAY"] = display
        q = {name: shlex.quote(path(name)) for name in ("err", "status", "typed")}
        script = (f"{shlex.quote(binary)} 2> {q['err']}; echo $? > {q['status']}.new; "
                  f"mv {q['status']}.new {q['status']}; "
                  f"stty -icanon -echo min 1; exec cat > {q['typed']}")
        with open(path("xterm.log"), "w") as log:
            # -name: no resources of a user's own; xterm's defaults as shipped.
            xterm = subprocess.Popen(
                ["xterm", "-name", "tunelotest", "-geometry", "80x25+0+0", "-tn",
                 "xterm-256color", "-u8", "-e", "sh", "-c", script],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        window = xterm_window(env)

        def key(name):
            subprocess.run(["xdotool", "key", "--window", window, name], env=env,
                           check=True, timeout=10)

        def cyan(rgb):
            return rgb[0] < 80 and rgb[1] > 150 and rgb[2] > 150

        def red(rgb):
            return rgb[0] > 150 and rgb[1] < 80 and rgb[2] < 80

        # Label2, the recording indicator, covers screen row 4, columns 3 to 15.
        wait_for("the piano's screen", lambda: cyan(pixel(env, 4, 4)), 30)
        time.sleep(1.0)
        problems = glyph_problems(env)
        assert not problems, "glyphs: " + "; ".join(problems)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=10)
        key("alt+r")
        wait_for("the recording indicator after Alt+R", lambda: red(pixel(env, 4, 4)), 10)
        key("alt+F4")
        wait_for("the exit status", lambda: os.path.exists(path("status")), 20)
        with open(path("status")) as f:
            status = f.read().strip()
        assert status == "0", f"exit status after Alt+F4: {status}"
        time.sleep(0.5)
        key("alt+r")
        wait_for("Alt+R after the end", lambda: os.path.getsize(path("typed")) > 0, 10)
        time.sleep(0.3)
        with open(path("typed"), "rb") as f:
            typed = f.read()
        assert typed == "ò".encode(), f"Alt+R after the end sends {typed!r}, want 'ò'"
    finally:
        stop(xterm)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (AssertionError, subprocess.SubprocessError) as error:
        print(f"FAIL: {error}")
        sys.exit(1)
