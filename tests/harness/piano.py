"""The piano's own end-to-end helpers: where M1's controls are, clicks on them through
tmux, the pane read with colours, and the sound cut into notes measured in player ticks.
Used by the tmux and the xterm end-to-end tests of the piano (tests/keyboard/)."""

import os
import re
import shlex
import sys
import time

from harness.tmux import Screen, parse_capture

TICK_SECONDS = 2048 / 1193180
RATE = 48000  # what the sound device asks for, 16-bit mono

# M1's controls the test clicks: (top, left, height, width) within its inside, which begins
# below its top border (screen row 1) and its menu bar, inside its left border.
CONTROLS = {
    "Command1": (9, 0, 7, 5),
    "Command5": (9, 16, 7, 5),
    "Command8": (9, 28, 7, 5),
    "Command19": (9, 72, 7, 5),
    "CSharp": (6, 3, 3, 3),
    "Recordbutton": (2, 2, 3, 13),
    "Stopbutton": (2, 16, 3, 13),
    "Playbutton": (2, 30, 3, 13),
    "Exitbutton": (16, 64, 3, 12),
}


GREY = 8
# The middle cell of some keys on the screen (0-based row, column): M1's inside begins at
# row 3, column 1; white keys are 7 rows from inside row 9, black keys 3 rows from inside
# row 6.
KEYS = {
    "Command1": (15, 3),
    "Command5": (15, 19),
    "Command8": (15, 31),
    "Command19": (15, 75),
    "CSharp": (10, 5),
}


def lit(screen):
    """The keys of KEYS shown pressed (grey) on a captured screen."""
    return [name for name, (row, column) in KEYS.items()
            if screen.colours[row][column][1] == GREY]


def click(tmux, name):
    """A left press and release report in the middle of a control of M1."""
    top, left, height, width = CONTROLS[name]
    x, y = 1 + left + width // 2 + 1, 3 + top + height // 2 + 1  # 1-based
    tmux.send(f"\x1b[<0;{x};{y}M")
    tmux.send(f"\x1b[<0;{x};{y}m")


def start_piano(tmux, binary, *args, env=None, before="", runner="", under_shell=False,
                wait_for="Record"):
    """The piano (binary and args) in the pane, once wait_for shows; its standard error goes
    to the test's folder. env: the sound device's environment (SDL's dummy driver when
    None); before: shell commands run first ("ulimit -f 1;"); runner: a command the program
    runs under ("setpriv ..."); under_shell: a child of the pane's shell instead of in its
    place. Returns the path of the standard error file."""
    errors = tmux.path("err")
    command = " ".join(filter(None, (runner, shlex.quote(binary),
                                     *(shlex.quote(a) for a in args))))
    tmux.start([], shell=f"{before} {'' if under_shell else 'exec '}{command} 2>{errors}",
               env={"SDL_AUDIODRIVER": "dummy"} if env is None else env)
    tmux.wait_for_text(wait_for)
    return errors


def piano_pid(tmux):
    """The pid of a piano started under_shell: the one child of the pane's shell."""
    pid = tmux.pid()
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return int(f.read().split()[0])


def wait_lit(tmux, name, lit_now=True, timeout=5.0):
    """Waits until the key NAME shows pressed (or, lit_now False, no longer does); returns
    time.monotonic() when it was seen."""
    tmux.wait_for(lambda: (name in lit(capture(tmux))) == lit_now,
                  f"{name} {'pressed' if lit_now else 'released'}", timeout)
    return time.monotonic()


def recording_on(tmux):
    """Record clicked, and its indicator showing ON."""
    click(tmux, "Recordbutton")
    tmux.wait_for(lambda: "ON" in capture(tmux).chars[4][:20], "the recording indicator ON")


def record_keys(tmux, first, *more, until="released"):
    """Recording on, then the keys clicked one after the other; waits until the first key
    shows pressed, and with until="released" until it shows released again: its note has
    then been recorded (the handler appends it just before the key goes up)."""
    recording_on(tmux)
    for name in (first, *more):
        click(tmux, name)
    wait_lit(tmux, first)
    if until == "released":
        wait_lit(tmux, first, lit_now=False)


def wait_for_notes(tmux, samples, count, timeout=15.0):
    """Waits until samples() (a Device's, say) holds COUNT notes, the last of them ended
    by 50 ms of silence; returns (samples, the notes as notes() finds them)."""
    def heard():
        raw = samples()
        found = notes(raw)
        ended = len(found) >= count and raw.size - found[count - 1][1] > RATE // 20
        return (raw, found) if ended else None
    return tmux.wait_for(heard, f"{count} notes heard", timeout)


def capture(tmux):
    """The pane's cells. tmux writes an SGR sequence only where the colours change, also
    from the end of one line to the start of the next, so the colours carry over from line
    to line (parse_capture starts every line afresh in 7 on 0)."""
    text = tmux.tmux("capture-pane", "-p", "-e", "-N", "-t", "t")
    chars, colours, carried = [], [], ""
    for line in text.split("\n")[:25]:
        row = parse_capture(carried + line, 80)
        chars += row.chars
        colours += row.colours
        carried += "".join(re.findall(r"\x1b\[[0-9;:]*m", line))
    return Screen(chars, colours)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu(pid, seconds=10):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.monotonic() - start)


def notes(samples, threshold=1000):
    """The sounding stretches of the recording, as (first, last) sample indices. A square
    wave crosses zero within a few samples; silences between notes last 22 ticks or more,
    so a quiet stretch longer than 5 ms ends a note."""
    import numpy as np
    loud = np.flatnonzero(np.abs(samples) > threshold)
    if loud.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(loud) > RATE // 200)
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]]))
    return list(zip(starts.tolist(), ends.tolist()))


def rising_crossings(samples, first, last, hysteresis=2000):
    """The samples from first to last where the wave rises through zero, counted with
    hysteresis so that noise near zero is no crossing."""
    rising, high = [], samples[first] > 0
    for i in range(first, last + 1):
        if not high and samples[i] > hysteresis:
            high = True
            rising.append(i)
        elif high and samples[i] < -hysteresis:
            high = False
    return rising


def pitch(samples, first, last, hysteresis=2000):
    """Frequency from the rising zero crossings, counted with hysteresis."""
    rising = rising_crossings(samples, first, last, hysteresis)
    if len(rising) < 3:
        return 0.0
    return (len(rising) - 1) * RATE / (rising[-1] - rising[0])


def ticks(samples):
    return samples / RATE / TICK_SECONDS


def describe(raw, found):
    """The notes found, one after the other: pitch, length and the gap to the next."""
    return ", ".join(
        f"{pitch(raw, a, b):.1f} Hz {ticks(b - a + 1):.1f} ticks"
        + (f" gap {ticks(found[i + 1][0] - b - 1):.1f}" if i + 1 < len(found) else "")
        for i, (a, b) in enumerate(found))


def check_notes(check, raw, found, expected):
    """Each note found against (Hz, sounding ticks, the gap to the next or None, ticks it
    may sound short, ticks the gap may run long): pitch within 0.6 %, length and gap to
    within a tick otherwise."""
    check(len(found) == len(expected), f"{len(found)} notes, want {len(expected)}")
    for index, ((a, b), (hz, length, gap, short, long)) in enumerate(zip(found, expected)):
        measured = pitch(raw, a, b)
        check(abs(measured - hz) < hz * 0.006, f"note {index + 1}: {measured:.1f} Hz, want {hz} Hz")
        sounded = ticks(b - a + 1)
        check(length - max(short, 1.0) < sounded < length + 1.0,
              f"note {index + 1}: sounds {sounded:.2f} ticks, want {length}")
        if gap is not None and index + 1 < len(found):
            silence = ticks(found[index + 1][0] - b - 1)
            check(gap - 1.0 < silence < gap + long,
                  f"note {index + 1}: gap of {silence:.2f} ticks, want {gap}")


class Checks:
    def __init__(self):
        self.failures = 0

    def __call__(self, condition, message):
        if not condition:
            self.failures += 1
            print("FAIL: " + message, flush=True)

    def status(self):
        """The script's exit status once every check has run."""
        if self.failures:
            print(f"{self.failures} checks failed")
            return 1
        print("passed")
        return 0


def piano_arguments(doc, kinds=True):
    """A piano script's arguments, PATH/TO/tunelo and (with kinds) a sound device, disk or
    pulse (disk if left out), once the tools it needs are there: (binary, kind, numpy).
    Wrong arguments print doc and end the script with status 2."""
    from harness.tmux import require_module, require_tools
    if len(sys.argv) not in ((2, 3) if kinds else (2,)):
        print(doc)
        sys.exit(2)
    require_tools("tmux", "infocmp", "tic")
    np = require_module("numpy")
    kind = sys.argv[2] if len(sys.argv) == 3 else "disk"
    return os.path.abspath(sys.argv[1]), kind, np


def run_script(main, failures=(AssertionError,)):
    """Runs a test script's main(): an error of FAILURES (a wait that timed out, a check
    that could not go on) fails it with its message."""
    try:
        sys.exit(main())
    except failures as error:
        print(f"FAIL: {error}")
        sys.exit(1)


def read(path):
    """A file's text, or None while it does not exist."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def exit_piano(tmux, check):
    """Clicks Exit and checks that the piano ends with status 0."""
    click(tmux, "Exitbutton")
    check(tmux.wait_dead(timeout=20.0) == 0, "exit status after Exitbutton")
