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
