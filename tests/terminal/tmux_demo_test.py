#!/usr/bin/python3
"""The window system on the real terminal (tunelo-demo) in tmux: the captured screen
matches the headless one, clicks arrive in order also while a handler is busy, resizes
redraw, and every way out leaves the terminal as it was.

    tmux_demo_test.py CASE PATH/TO/tunelo-demo
"""

import os
import signal
import subprocess
import sys
import time

from harness.tmux import Tmux, parse_dump, run_cases

# Screen cells (row, column, 0-based) in the middle of the demo's buttons.
BUTTON = {"One": (5, 11), "Two": (5, 23), "Three": (5, 35), "Busy": (5, 47),
          "Message": (9, 12), "End": (9, 25), "Fail": (9, 37), "Key": (9, 48), "OK": (13, 39)}


def headless(demo, *buttons):
    """The demo's screen on the headless terminal after clicks on the buttons."""
    cells = [f"{BUTTON[b][0]},{BUTTON[b][1]}" for b in buttons]
    out = subprocess.run([demo, "--dump-headless", *cells], check=True, capture_output=True,
                         text=True).stdout
    return parse_dump(out)


def click(button, row_offset=0, column_offset=0):
    """A press and a release report on a button, where the terminal shows it."""
    row, column = BUTTON[button]
    x, y = column + 1 + column_offset, row + 1 + row_offset
    return f"\x1b[<0;{x};{y}M\x1b[<0;{x};{y}m"


class Demo:
    def __init__(self, name, demo, columns=80, rows=25):
        self.tmux = Tmux(name)
        self.tmux.start([demo], columns=columns, rows=rows)
        self.tmux.wait_for_text("Terminal Demo")

    def clicks(self):
        for line in self.tmux.capture().chars:
            if "Clicks:" in line:
                return line.split("Clicks:")[1].split("│")[0].strip()
        return None

    def wait_clicks(self, want, timeout=5.0):
        self.tmux.wait_for(lambda: self.clicks() == want,
                           lambda: f"clicks {want!r}, have {self.clicks()!r}", timeout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.tmux.close()


def assert_matches(tmux, expected, what, timeout=3.0):
    """The pane shows expected (waiting a little for the last frame)."""
    deadline = time.monotonic() + timeout
    while True:
        diff = tmux.capture().differences(expected)
        if not diff:
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: the pane differs from the headless screen:\n" +
                                 "\n".join(diff) + "\ncaptured:\n" + tmux.capture().text())
        time.sleep(0.05)


def case_screen(demo):
    """Characters and colours on the terminal are the headless screen's, at start, after
    clicks (a focus change, a press-reporting control) and with a message box up."""
    with Demo("demo-screen", demo) as d:
        assert_matches(d.tmux, headless(demo), "at start")
        steps = [["Two"], ["Two", "Key"], ["Two", "Key", "Message"],
                 ["Two", "Key", "Message", "OK"]]
        assert "Hello" in headless(demo, *steps[2]).text()
        assert "Hello" not in headless(demo, *steps[3]).text()
        done = []
        for buttons in steps:
            for b in buttons[len(done):]:
                d.tmux.send(click(b))
            done = buttons
            assert_matches(d.tmux, headless(demo, *buttons), f"after clicks on {buttons}")


def case_clicks(demo):
    """Clicks sent together arrive, in order; so do clicks that queue up while a handler
    is busy for a second."""
    with Demo("demo-clicks", demo) as d:
        # Four clicks fill the window system's mouse queue of eight entries.
        d.tmux.send(click("Three") + click("One") + click("Two") + click("Key"))
        d.wait_clicks("312k")
        d.tmux.send(click("Busy"))
        d.wait_clicks("312kB")
        d.tmux.send(click("Two") + click("Three") + click("One"))  # while it sleeps
        time.sleep(0.3)
        assert d.clicks() == "312kB", f"a handler was interrupted: {d.clicks()!r}"
        d.wait_clicks("312kB231")
        assert_matches(d.tmux, headless(demo, "Three", "One", "Two", "Key", "Busy", "Two",
                                        "Three", "One"), "after the clicks")


def case_keys(demo):
    """Keys reach the window system: Alt+letter and Esc then letter press buttons, Tab
    moves the focus, Enter presses the focused button."""
    with Demo("demo-keys", demo) as d:
        d.tmux.keys("M-t")
        d.wait_clicks("2")
        d.tmux.send("\x1bh")  # Esc and h at once, as a terminal sends Alt+h
        d.wait_clicks("23")
        d.tmux.keys("Tab")
        time.sleep(0.1)
        d.tmux.keys("Enter")
        d.wait_clicks("23B")


def case_resize(demo):
    """A resize redraws at once: centred on a larger terminal, without the top row on 24
    rows, a notice on a small one, and clicks still land on the buttons."""
    expected = headless(demo)
    with Demo("demo-resize", demo) as d:
        t = d.tmux
        steps = [(100, 31, 3, 10), (80, 24, -1, 0), (60, 20, None, None), (80, 25, 0, 0)]
        want = ""
        for columns, rows, top, left in steps:
            t.resize(columns, rows)
            if top is None:
                t.wait_for_text("Tunelo needs a terminal of at least 80x24; this one is 60x20")
                continue
            if top < 0:
                shown = expected.window(1, 0, rows=24)
                t.wait_for(lambda: not t.capture().window(0, 0, rows=24).differences(shown),
                           f"the screen without its top row on {columns}x{rows}")
            else:
                t.wait_for(lambda: not t.capture().window(top, left).differences(expected),
                           f"the screen at row {top}, column {left} on {columns}x{rows}")
            t.send(click("One", row_offset=top, column_offset=left))
            want += "1"
            d.wait_clicks(want)
            t.send(click("Message", row_offset=top, column_offset=left))
            t.send(click("OK", row_offset=top, column_offset=left))
            want += "M"
            d.wait_clicks(want)
            buttons = []
            for c in want:
                buttons += ["One"] if c == "1" else ["Message", "OK"]
            expected = headless(demo, *buttons)


def case_exits(demo):
    """By its own button, by SIGTERM (waiting and busy) and by an untrapped error: out of
    the alternate screen and mouse mode, with the status the program owes."""
    def end_button(d):
        d.tmux.send(click("End"))

    def term_waiting(d):
        os.kill(d.tmux.pid(), signal.SIGTERM)

    def term_busy(d):
        d.tmux.send(click("Busy"))
        d.wait_clicks("B")
        os.kill(d.tmux.pid(), signal.SIGTERM)

    def interrupt(d):
        d.tmux.keys("C-c")

    def error(d):
        d.tmux.send(click("Fail"))

    # (name, action, status, a line left on the terminal)
    cases = [("End", end_button, 0, None), ("SIGTERM waiting", term_waiting, 143, None),
             ("SIGTERM busy", term_busy, 143, None), ("Ctrl+C", interrupt, 130, None),
             ("untrapped error", error, 255, "Invalid property value")]
    failures = []
    for name, action, status, line in cases:
        with Demo("demo-exits", demo) as d:
            action(d)
            got = d.tmux.wait_dead()
            modes = d.tmux.display("#{alternate_on} #{mouse_any_flag}")
            text = d.tmux.history()
            if got != status or modes != "0 0":
                failures.append(f"{name}: status {got} (want {status}), modes {modes!r}")
            if line is not None and line + "\n" not in text:
                failures.append(f"{name}: {line!r} not on a line of its own:\n{text}")
            if line is None and text.strip() and not text.strip().startswith("Pane is dead"):
                failures.append(f"{name}: left on the terminal:\n{text}")
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    run_cases({"screen": case_screen, "clicks": case_clicks, "keys": case_keys,
               "resize": case_resize, "exits": case_exits}, sys.argv)
