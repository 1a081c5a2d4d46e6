"""The piano's own end-to-end helpers: where M1's controls are, clicks on them through
tmux, the pane read with colours, and the sound cut into notes measured in player ticks.
Used by the tmux and the xterm end-to-end tests of the piano (tests/keyboard/)."""

import os
import re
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


def pitch(samples, first, last, hysteresis=2000):
    """Frequency from the rising zero crossings, counted with hysteresis."""
    rising, high = [], samples[first] > 0
    for i in range(first, last + 1):
        if not high and samples[i] > hysteresis:
            high = True
            rising.append(i)
        elif high and samples[i] < -hysteresis:
            high = False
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
