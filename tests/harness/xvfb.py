"""A private X server for tests that run the piano in a real terminal emulator: Xvfb on a
free display, waiting, stopping, and reading a screen cell's colour from a screenshot."""

import os
import signal
import subprocess
import time


def wait_for(what, condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(0.1)


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_xvfb(env, log, first):
    """Xvfb on the first free display among 50 from :FIRST (tests that may run at once
    start from different numbers); returns (process, display)."""
    for number in range(first, first + 50):
        if os.path.exists(f"/tmp/.X{number}-lock") or \
                os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        display = f":{number}"
        process = subprocess.Popen(
            ["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        # Another test may have picked the same number a moment earlier: the server is
        # ours once its lock file holds our pid and it answers.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and process.poll() is None:
            try:
                with open(f"/tmp/.X{number}-lock") as f:
                    owner = int(f.read().strip() or 0)
            except (OSError, ValueError):
                owner = 0
            if owner == process.pid:
                probe = subprocess.run(["xdotool", "getdisplaygeometry"],
                                       env=dict(env, DISPLAY=display), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                if probe.returncode == 0:
                    return process, display
            time.sleep(0.2)
        stop(process)  # the number was taken, or the server never came up
    raise AssertionError(f"no Xvfb display could be started on :{first} to :{first + 49}")


def xterm_window(env, timeout=30):
    """The id of the xterm window once it is mapped. Polled: "search --sync" can give up
    with status 1 while xterm is still mapping."""
    found = []

    def mapped():
        found[:] = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "xterm"], env=env,
            capture_output=True, text=True, timeout=10).stdout.split()
        return bool(found)

    wait_for("the xterm window", mapped, timeout)
    return found[0]


def cell_pixel(col, row):
    """The centre of a screen cell in pixels, the xterm window at +0+0: the default 6x13
    font, the window's 1-pixel border and xterm's 2-pixel inner border."""
    return 3 + 6 * col + 3, 3 + 13 * row + 6


def pixel(env, col, row):
    """The (r, g, b) at the centre of a screen cell, from a screenshot of the root window."""
    x, y = cell_pixel(col, row)
    out = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                          "rgb:-"], env=env, check=True, capture_output=True).stdout
    return tuple(out[:3])


def cell_ink(env, col, row):
    """A screen cell's pixels as rows of booleans: True where the glyph's colour is, the
    less common of the cell's colours (all False for a blank cell)."""
    x, y = 3 + 6 * col, 3 + 13 * row
    out = subprocess.run(["import", "-window", "root", "-crop", f"6x13+{x}+{y}", "-depth", "8",
                          "rgb:-"], env=env, check=True, capture_output=True).stdout
    pixels = [tuple(out[i:i + 3]) for i in range(0, 6 * 13 * 3, 3)]
    counts = {p: pixels.count(p) for p in set(pixels)}
    ink = min(counts, key=counts.get) if len(counts) > 1 else None
    return [[pixels[r * 6 + c] == ink for c in range(6)] for r in range(13)]


def glyph_problems(env):
    """What is wrong with the piano's glyphs on the first screen, drawn by the terminal's
    font (empty when all is well): the desktop's shade, the control menu's box and the
    title bar's minimize and maximize arrows, which a terminal without the glyphs in its
    font draws as blanks."""
    problems = []
    shade = cell_ink(env, 40, 0)  # the desktop, top row
    mixed = sum(1 for line in shade if any(line) and not all(line))
    if mixed < 8:
        problems.append(f"\u2592 (desktop, row 0): not a shade, {mixed} of 13 lines mixed")
    menu = cell_ink(env, 2, 1)  # [\u2261] at the left of the title
    bars = sum(1 for r in range(13) if sum(menu[r]) >= 3 and (r == 0 or sum(menu[r - 1]) < 3))
    if bars != 3:
        problems.append(f"\u2261 (control menu, row 1 column 2): {bars} bars, want 3")
    for col, arrow, head_up in ((73, "\u2193", False), (76, "\u2191", True)):
        ink = cell_ink(env, col, 1)
        rows = [r for r in range(13) if any(ink[r])]
        if len(rows) < 5:
            problems.append(f"{arrow} (row 1 column {col}): blank or nearly")
            continue
        widest = max(rows, key=lambda r: sum(ink[r]))
        middle = (rows[0] + rows[-1]) / 2
        if (widest < middle) != head_up:
            problems.append(f"{arrow} (row 1 column {col}): the head is not at the "
                            f"{'top' if head_up else 'bottom'}")
    return problems
