#!/usr/bin/python3
"""The terminal back-end alone (tunelo-term-echo) in tmux: glyphs and colours, keys,
mouse reports in bursts, resizes, every way out, standard error, and no terminal.

    tmux_echo_test.py CASE PATH/TO/tunelo-term-echo
"""

import os
import shlex
import signal
import subprocess
import sys
import time

from harness.tmux import Tmux, parse_dump, run_cases

CHART_ROWS = 16


def expected_screen(echo, option="--dump"):
    return parse_dump(subprocess.run([echo, option], check=True, capture_output=True,
                                     text=True).stdout)


def read_log(path):
    with open(path) as f:
        return f.read().splitlines()


class Echo:
    """tunelo-term-echo running in its own tmux server, logging to a file."""

    def __init__(self, name, echo, columns=80, rows=25, env=None):
        self.echo = echo
        self.tmux = Tmux(name)
        self.log = self.tmux.path("events.log")
        self.output = self.tmux.path("output")
        self.tmux.start([echo, "--log", self.log], columns=columns, rows=rows, env=env)
        self.tmux.tmux("pipe-pane", "-t", "t", "-o", f"cat >{self.output}")
        self.tmux.wait_for_text("events: 0")

    def written(self):
        """What the program wrote to the terminal since the pipe was set up."""
        with open(self.output, "rb") as f:
            return f.read()

    def events(self):
        return read_log(self.log) if os.path.exists(self.log) else []

    def wait_events(self, count, timeout=5.0):
        return self.tmux.wait_for(lambda: len(self.events()) >= count and self.events(),
                                  lambda: f"{count} events, have {self.events()}", timeout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.tmux.close()


def assert_same(actual, expected, what):
    diff = actual.differences(expected)
    assert not diff, f"{what} differs from the program's own screen:\n" + "\n".join(diff) + \
        "\ncaptured:\n" + actual.text()


def xterm_256_colour(n):
    """The sRGB of a colour of the 256-colour cube or grey ramp (n >= 16), which terminals
    keep fixed whatever their theme."""
    if n >= 232:
        return (8 + 10 * (n - 232),) * 3
    n -= 16
    return tuple(0 if c == 0 else 55 + 40 * c for c in (n // 36, n // 6 % 6, n % 6))


def contrast(a, b):
    """The contrast ratio of two sRGB colours, by their relative luminance."""
    def luminance(rgb):
        lin = [c / 255 / 12.92 if c <= 10 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in rgb]
        return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


def case_screen(echo):
    """Every glyph and every fore/back pair arrives as the program drew it; black on grey
    (a pressed caption) in fixed colours that read clearly whatever the theme."""
    with Echo("screen", echo) as e:
        assert_same(e.tmux.capture(), expected_screen(echo), "the captured screen")
        assert e.tmux.display("#{alternate_on} #{mouse_any_flag} #{cursor_flag}") == "1 1 0"
        raw = e.tmux.tmux("capture-pane", "-p", "-e", "-t", "t")
        assert "\x1b[48;5;244m" in raw and "\x1b[38;5;16m" in raw, \
            "black on grey is not drawn in the fixed colours"
        ratio = contrast(xterm_256_colour(16), xterm_256_colour(244))
        assert ratio >= 4.5, f"a pressed caption's contrast is {ratio:.1f}:1"


def eight_colours(char, fore, back):
    """A cell as an eight-colour terminal shows it: bright foregrounds bold (read back as
    bright), bright backgrounds dark, and on grey (the pressed look) light on black with
    the blanks shaded."""
    if back == 8:
        blank = char in (" ", "\u00a0") or fore == back
        return ("\u2591", (7, 0)) if blank else (char, (fore | 7, 0))
    return char, (fore, back & 7)


def case_fallbacks(echo):
    """Outside a UTF-8 locale the glyphs show as ASCII. TERM=xterm, whose entry says eight
    colours though xterm draws sixteen, shows all sixteen; TERM=linux shows eight."""
    with Echo("ascii", echo, env={"LANG": "C", "LC_ALL": "C"}) as e:
        assert_same(e.tmux.capture(), expected_screen(echo, "--dump-ascii"), "in the C locale")
    with Echo("xterm", echo, env={"TERM": "xterm"}) as e:
        assert_same(e.tmux.capture(), expected_screen(echo), "with TERM=xterm")
    with Echo("eight", echo, env={"TERM": "linux"}) as e:
        expected = expected_screen(echo)
        got = e.tmux.capture()
        diff = []
        for r in range(CHART_ROWS):
            for c in range(80):
                fore, back = expected.colours[r][c]
                if fore & 7 == back & 7 and fore < 8 and back != 8:
                    continue  # invisible: drawn as a blank in some other colour
                want = eight_colours(expected.chars[r][c], fore, back)
                have = (got.chars[r][c], got.colours[r][c])
                if have != want:
                    diff.append(f"row {r} column {c}: {have} want {want}")
        assert not diff, "with eight colours:\n" + "\n".join(diff[:10])


# (tmux send-keys arguments, literal?, the logged event)
KEYS = [
    (["Tab"], False, "key Tab"),
    (["BTab"], False, "key BackTab"),
    (["Enter"], False, "key Enter"),
    (["Space"], False, "key Space"),
    (["Escape"], False, "key Escape"),
    (["Up"], False, "key Up"),
    (["Down"], False, "key Down"),
    (["Left"], False, "key Left"),
    (["Right"], False, "key Right"),
    (["Home"], False, "key Home"),
    (["End"], False, "key End"),
    (["BSpace"], False, "key Backspace"),
    (["F10"], False, "key F10"),
    (["F4"], False, "key F4"),
    (["C-F4"], False, "key F4 ctrl"),
    (["M-F4"], False, "key F4 alt"),
    (["M-a"], False, "key Character a alt"),
    (["M-X"], False, "key Character X alt"),
    (["\x1bf"], True, "key Character f alt"),  # Esc then f at once, as Alt sends it
    (["C-a"], False, "key Character a ctrl"),
    (["C-z"], False, "key Character z ctrl"),
    (["F1"], False, "key F1"),
    (["F5"], False, "key F5"),
    (["F12"], False, "key F12"),
    (["C-F6"], False, "key F6 ctrl"),
    (["C-Up"], False, "key Up ctrl"),
    (["S-Left"], False, "key Left shift"),
    (["\u00e1"], True, "key Character a alt"),  # a Meta key that sets the eighth bit
    (["x"], False, "key Character x"),
    (["&"], True, "key Character &"),
    (["\x1b[<0;5;3M"], True, "mouse press 0 2 4"),  # a report between keys stays a report
]


def case_keys(echo):
    """Each key decodes to its event; a lone Esc is Escape, Esc with a letter is Alt."""
    with Echo("keys", echo) as e:
        for args, literal, _ in KEYS:
            if literal:
                e.tmux.send(args[0])
            else:
                e.tmux.keys(*args)
            time.sleep(0.08)  # longer than the escape delay, as a typist would be
        events = e.wait_events(len(KEYS))
        failures = [f"{args}: got {got!r}, want {want!r}"
                    for (args, _, want), got in zip(KEYS, events) if got != want]
        assert not failures and len(events) == len(KEYS), "\n".join(failures) + f"\n{events}"


def click(column, row, button=0):
    """A press and a release report; column and row count from 1."""
    return f"\x1b[<{button};{column};{row}M\x1b[<{button};{column};{row}m"


def case_mouse(echo):
    """Presses, releases and drags arrive in order, none merged or lost: in one burst, and
    in a bigger one that queues up while the program is busy."""
    for term in ("xterm-nokmous", "xterm-256color"):
        mouse_bursts(echo, term)


def mouse_bursts(echo, term):
    with Echo("mouse", echo, env={"TERM": term}) as e:
        # Clicks, a drag, a wheel turn (not ours: dropped) and a right click.
        burst = click(1, 1) + click(80, 25) + "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<32;12;6M" + \
            "\x1b[<0;12;6m" + "\x1b[<64;5;5M\x1b[<65;5;5M" + click(3, 4, button=2)
        want = ["mouse press 0 0 0", "mouse release 0 0 0", "mouse press 0 24 79",
                "mouse release 0 24 79", "mouse press 0 4 9", "mouse move 0 4 10",
                "mouse move 0 5 11", "mouse release 0 5 11", "mouse press 2 3 2",
                "mouse release 2 3 2"]
        e.tmux.send(burst)
        got = e.wait_events(len(want))
        assert got == want, f"one burst on {term}:\n got {got}\nwant {want}"

        e.tmux.keys("s")  # busy for a second
        time.sleep(0.2)
        busy = []
        text = ""
        for i in range(40):
            column, row = 1 + (i * 7) % 80, 1 + i % 25
            text += click(column, row)
            busy += [f"mouse press 0 {row - 1} {column - 1}",
                     f"mouse release 0 {row - 1} {column - 1}"]
        e.tmux.send(text)
        want = want + ["key Character s"] + busy
        got = e.wait_events(len(want))
        assert got == want, f"while busy on {term}:\n" + "\n".join(
            f"{i}: got {g!r} want {w!r}" for i, (g, w) in enumerate(zip(got, want)) if g != w) + \
            f"\n({len(got)} events, want {len(want)})"
        assert e.tmux.display("#{pane_dead}") == "0"


def case_resize(echo):
    """Larger terminals centre the screen, 24 rows leave out its top row, smaller ones show
    a notice; each resize redraws at once and is reported."""
    expected = expected_screen(echo).window(0, 0, rows=CHART_ROWS)
    with Echo("resize", echo) as e:
        t = e.tmux
        # (columns, rows, where the chart's top-left lands, or None for the notice)
        steps = [(100, 30, (2, 10)), (80, 24, (-1, 0)), (70, 20, None), (132, 43, (9, 26)),
                 (80, 25, (0, 0))]
        resizes = 0
        for columns, rows, origin in steps:
            t.resize(columns, rows)
            resizes += 1
            t.wait_for(lambda: e.events().count("resize") >= resizes, f"resize to {columns}x{rows}")
            if origin is None:
                notice = f"Tunelo needs a terminal of at least 80x24; this one is {columns}x{rows}"
                t.wait_for_text(notice)
                continue
            top, left = origin

            def chart_shown():
                screen = t.capture()
                if top < 0:  # the top row is left out
                    return not screen.window(0, left, rows=CHART_ROWS - 1).differences(
                        expected.window(1, 0, rows=CHART_ROWS - 1))
                return not screen.window(top, left, rows=CHART_ROWS).differences(expected)

            t.wait_for(chart_shown, f"the chart at {origin} on {columns}x{rows}")
            # A click on the terminal lands on the screen cell under it.
            before = len(e.events())
            row = 3 if top >= 0 else 2
            t.send(click(left + 5, top + row + 1))
            got = e.wait_events(before + 2)[before:before + 2]
            want = [f"mouse press 0 {row} 4", f"mouse release 0 {row} 4"]
            assert got == want, f"{columns}x{rows}: click gave {got}, want {want}"


def finished(tmux):
    """alternate screen, mouse mode, pane dead."""
    return tmux.display("#{alternate_on} #{mouse_any_flag} #{pane_dead}")


def cursor_shown(written):
    """The cursor was switched back on after it was last switched off."""
    return written.rfind(b"\x1b[?25h") > written.rfind(b"\x1b[?25l")


def case_exits(echo):
    """Every way out leaves the terminal out of the alternate screen and mouse mode, with
    the cursor on and the right status: 128 + signal for signals, also while busy."""
    def quit_key(e):
        e.tmux.keys("q")

    def term_idle(e):
        os.kill(e.tmux.pid(), signal.SIGTERM)

    def term_busy(e):
        e.tmux.keys("s")
        time.sleep(0.3)
        os.kill(e.tmux.pid(), signal.SIGTERM)

    def interrupt_key(e):
        e.tmux.keys("C-c")

    def hang_up(e):
        os.kill(e.tmux.pid(), signal.SIGHUP)

    def abort(e):
        e.tmux.keys("a")

    # (name, action, exit status, the last logged event or None when the handler ends
    # the program itself, a line on the screen afterwards)
    cases = [
        ("q", quit_key, 0, "key Character q", "tunelo-term-echo: done"),
        ("SIGTERM waiting", term_idle, 143, "hangup 15", "tunelo-term-echo: hangup 15"),
        ("SIGTERM busy", term_busy, 143, "key Character s", None),
        ("Ctrl+C", interrupt_key, 130, "hangup 2", "tunelo-term-echo: hangup 2"),
        ("SIGHUP", hang_up, 129, "hangup 1", "tunelo-term-echo: hangup 1"),
        ("abort", abort, 128 + signal.SIGABRT, "key Character a", None),
    ]
    failures = []
    for name, action, status, last, line in cases:
        with Echo("exits", echo) as e:
            action(e)
            try:
                got = e.tmux.wait_dead()
            except AssertionError as error:
                raise AssertionError(f"{name}: {error}\nevents {e.events()}")
            state = f"{finished(e.tmux)} {got}"
            want = f"0 0 1 {status}"
            events = e.events()
            screen = e.tmux.history()
            if state != want:
                failures.append(f"{name}: modes and status {state!r}, want {want!r}")
            if not cursor_shown(e.written()):
                failures.append(f"{name}: the cursor was left off")
            if (events[-1] if events else None) != last:
                failures.append(f"{name}: last event {events[-1:]} want {last!r}")
            if line is not None and line not in screen:
                failures.append(f"{name}: {line!r} not on the screen afterwards:\n{screen}")
    # The terminal goes away under the program: the pane is closed (the program sees
    # the end of its input or SIGHUP, whichever comes first).
    with Echo("closed", echo) as e:
        pid = e.tmux.pid()
        e.tmux.tmux("kill-pane", "-t", "t")
        e.tmux.wait_for(lambda: not os.path.exists(f"/proc/{pid}"), "the program to end")
        if e.events()[-1:] not in (["hangup 0"], ["hangup 1"]):
            failures.append(f"closed terminal: events {e.events()}")
    assert not failures, "\n".join(failures)


def case_no_alternate_screen(echo):
    """Under GNU screen, whose alternate screen is off unless asked for, the way out leaves
    the screen clear with the cursor top-left, as on a terminal with no alternate screen:
    tmux with its alternate screen off stands in for it. The pane's shell stays, so the
    screen is read as the program left it."""
    t = Tmux("noalt")
    try:
        log, go, ended = t.path("log"), t.path("go"), t.path("ended")
        t.start([], shell=f"while [ ! -e {go} ]; do sleep 0.02; done; "
                f"env -u TMUX STY=1.pts-1.host {shlex.quote(echo)} --log {log} 2>/dev/null; "
                f"touch {ended}; exec sleep 60")
        t.tmux("set-window-option", "-t", "t", "alternate-screen", "off")
        open(go, "w").close()
        t.wait_for_text("events: 0")
        t.keys("q")
        t.wait_for(lambda: os.path.exists(ended), "the program to end")
        rows = t.tmux("capture-pane", "-p", "-t", "t").splitlines()
        cursor = t.display("#{cursor_x} #{cursor_y}")
        assert not "".join(rows).strip() and cursor == "0 0", \
            f"the screen is not clear with the cursor top-left (at {cursor}):\n" + \
            "\n".join(rows)
    finally:
        t.close()


def case_stderr(echo):
    """Standard error is silenced while the screen is up and back afterwards."""
    with Echo("stderr", echo) as e:
        before = e.tmux.capture()
        e.tmux.keys("e")
        e.wait_events(1)
        e.tmux.wait_for_text("events: 1")
        after = e.tmux.capture()
        assert "stray" not in after.text(), after.text()
        assert after.window(0, 0, rows=CHART_ROWS).differences(
            before.window(0, 0, rows=CHART_ROWS)) == [], after.text()
        e.tmux.keys("q")
        assert e.tmux.wait_dead() == 0
        screen = e.tmux.history()
        assert "tunelo-term-echo: done" in screen and "stray" not in screen, screen


def case_no_terminal(echo):
    """Without a terminal, or with one that cannot do the job, a clear error and a
    non-zero status; the terminal is left alone."""
    # (what, shell redirections and environment, the message)
    cases = [
        ("stdout to a file", "{echo} --log {log} >{out}", {},
         "tunelo-term-echo: standard output is not a terminal"),
        ("stdin from /dev/null", "{echo} --log {log} </dev/null", {},
         "tunelo-term-echo: standard input is not a terminal"),
        ("no colours", "{echo} --log {log}", {"TERM": "vt100"},
         "tunelo-term-echo: the terminal has no colours"),
        ("no cursor addressing", "{echo} --log {log}", {"TERM": "dumb"},
         "tunelo-term-echo: the terminal cannot move the cursor"),
        ("unknown type", "{echo} --log {log}", {"TERM": "no-such-terminal"},
         'tunelo-term-echo: unknown terminal type "no-such-terminal"'),
    ]
    failures = []
    for what, command, env, message in cases:
        t = Tmux("noterm")
        try:
            log, out, err = t.path("log"), t.path("out"), t.path("err")
            shell = command.format(echo=echo, log=log, out=out) + f" 2>{err}"
            t.start([], shell=shell, env=env)
            status = t.wait_dead()
            with open(err) as f:
                errors = f.read()
            state = t.display("#{alternate_on} #{mouse_any_flag}")
            if status == 0 or not errors.startswith(message) or state != "0 0":
                failures.append(f"{what}: status {status}, modes {state}, stderr {errors!r}")
            if os.path.exists(out) and os.path.getsize(out) != 0:
                failures.append(f"{what}: wrote {os.path.getsize(out)} bytes to standard output")
        finally:
            t.close()
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    run_cases({"screen": case_screen, "fallbacks": case_fallbacks, "keys": case_keys, "mouse": case_mouse,
               "resize": case_resize, "exits": case_exits, "stderr": case_stderr,
               "no_terminal": case_no_terminal, "no_alternate_screen": case_no_alternate_screen},
              sys.argv)
