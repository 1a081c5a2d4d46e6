#!/usr/bin/python3
"""The real tunelo in tmux, with SDL's disk driver for the sound.

Clicks are SGR mouse reports sent to the pane; the screen is read with capture-pane and
compared with the headless golden of the first screen; the sound file is cut into notes
whose pitch (rising zero crossings with hysteresis) and length (in player ticks) are
measured. Prints the figures it measures: bytes to the terminal per key click, idle CPU,
and the time to the first full frame.

usage: e2e_piano.py TUNELO GOLDEN
Exit status 0 passed, 1 failed, 77 skipped (a tool is missing and CI is not true).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import golden_screen  # noqa: E402
from golden_screen import CP437, GLYPH_OF  # noqa: E402

TICK_SECONDS = 2048 / 1193180
SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def need(tool):
    if shutil.which(tool):
        return
    if os.environ.get("CI") == "true":
        fail(f"{tool} is missing")
    print(f"skipped: {tool} is missing")
    sys.exit(SKIP)


# --- the screen ---------------------------------------------------------------------

# ANSI colour numbers to the system's colour numbers (1 is red in ANSI, blue here).
_COLOUR_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def parse_capture(text):
    """capture-pane -p -e -N output -> 25 rows of 80 (glyph, fore, back)."""
    rows = []
    fore, back = 7, 0
    for line in text.split("\n")[:25]:
        row = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
                if not m:
                    i += 1
                    continue
                codes = [int(c) if c else 0 for c in re.split(r"[;:]", m.group(1))]
                j = 0
                while j < len(codes):
                    c = codes[j]
                    if c == 0:
                        fore, back = 7, 0
                    elif 30 <= c <= 37:
                        fore = _COLOUR_OF_ANSI[c - 30]
                    elif 90 <= c <= 97:
                        fore = _COLOUR_OF_ANSI[c - 90] + 8
                    elif 40 <= c <= 47:
                        back = _COLOUR_OF_ANSI[c - 40]
                    elif 100 <= c <= 107:
                        back = _COLOUR_OF_ANSI[c - 100] + 8
                    elif c == 39:
                        fore = 7
                    elif c == 49:
                        back = 0
                    elif c in (38, 48) and j + 2 < len(codes) and codes[j + 1] == 5:
                        n = codes[j + 2]
                        value = _COLOUR_OF_ANSI[n & 7] + (n & 8) if n < 16 else 7
                        if c == 38:
                            fore = value
                        else:
                            back = value
                        j += 2
                    j += 1
                i += len(m.group(0))
                continue
            row.append((GLYPH_OF.get(line[i], ord("?")), fore, back))
            i += 1
        while len(row) < 80:
            row.append((32, fore, back))
        rows.append(row[:80])
    while len(rows) < 25:
        rows.append([(32, 7, 0)] * 80)
    return rows


def screen_text(rows):
    return "\n".join("".join(CP437[g] for g, _, _ in row) for row in rows)


def differences(got, want):
    out = []
    for r in range(25):
        for c in range(80):
            if got[r][c] != want[r][c]:
                out.append(f"row {r} column {c}: got {got[r][c]}, want {want[r][c]}")
    return out


# --- tmux -----------------------------------------------------------------------------


class Tmux:
    def __init__(self, folder):
        self.socket = f"tunelo-piano-{os.getpid()}"
        self.folder = folder
        self.session = "piano"

    def run(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True,
                                text=True)
        if check and result.returncode != 0:
            fail(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def start(self, command, session="piano"):
        self.session = session
        self.run("-f", "/dev/null", "new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                 command, ";", "set-option", "-t", session, "remain-on-exit", "on")

    def capture(self):
        return self.run("capture-pane", "-p", "-e", "-N", "-t", self.session)

    def display(self, fmt):
        return self.run("display-message", "-p", "-t", self.session, fmt).strip()

    def click(self, row, column):
        """A left press and release at a 0-based screen cell."""
        for end in "Mm":
            self.run("send-keys", "-t", self.session, "-l", f"\x1b[<0;{column + 1};{row + 1}{end}")

    def wait_dead(self, status_file, seconds=5):
        """Waits until the program in the pane has ended; returns its exit status as text.

        The pane runs the program from a shell that writes the status to status_file:
        tmux 3.3 does not always report the status of a pane whose program ended."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.display("#{pane_dead}") == "1" and os.path.exists(status_file):
                with open(status_file) as f:
                    return f.read().strip()
            time.sleep(0.05)
        return "(still running)"

    def program_pid(self):
        """The program the pane's shell started."""
        shell = int(self.display("#{pane_pid}"))
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else shell

    def kill(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def terminfo_without_ech_bce(folder):
    """tmux 3.3 leaves out cells that ncurses blanked with ECH: a terminfo without it."""
    source = subprocess.run(["infocmp", "-x", "xterm-256color"], capture_output=True,
                            text=True, check=True).stdout
    source = re.sub(r"\bech=[^,]*,", "", source)
    source = re.sub(r"\bbce,", "", source)
    path = os.path.join(folder, "xterm-256color.src")
    with open(path, "w") as f:
        f.write(source)
    directory = os.path.join(folder, "terminfo")
    subprocess.run(["tic", "-x", "-o", directory, path], check=True, capture_output=True)
    return directory


# --- the sound ------------------------------------------------------------------------


def notes(samples, rate, threshold=1000):
    """Cuts the recording into sounding stretches: (first, last) sample indices."""
    import numpy as np
    loud = np.flatnonzero(np.abs(samples) > threshold)
    if loud.size == 0:
        return []
    # A square wave crosses zero in a few samples; silence between notes lasts 22 ticks
    # or more. Breaks longer than 5 ms end a note.
    breaks = np.flatnonzero(np.diff(loud) > rate // 200)
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]]))
    return list(zip(starts.tolist(), ends.tolist()))


def pitch(samples, rate, first, last, hysteresis=2000):
    """Frequency from the rising zero crossings, counted with hysteresis."""
    rising = []
    state = samples[first] > 0
    for i in range(first, last + 1):
        x = samples[i]
        if not state and x > hysteresis:
            state = True
            rising.append(i)
        elif state and x < -hysteresis:
            state = False
    if len(rising) < 3:
        return 0.0
    return (len(rising) - 1) * rate / (rising[-1] - rising[0])


def ticks(samples_count, rate):
    return samples_count / rate / TICK_SECONDS


# --- the test -------------------------------------------------------------------------


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, golden_path = sys.argv[1], sys.argv[2]
    for tool in ("tmux", "infocmp", "tic"):
        need(tool)
    try:
        import numpy as np  # noqa: F401
    except ImportError:
        if os.environ.get("CI") == "true":
            fail("numpy is missing")
        print("skipped: numpy is missing")
        return SKIP
    import numpy as np

    want = golden_screen.load(golden_path)

    folder = tempfile.mkdtemp(prefix="tunelo-piano-e2e-")
    tmux = Tmux(folder)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL: " + message, flush=True)

    try:
        terminfo = terminfo_without_ech_bce(folder)
        sound = os.path.join(folder, "sound.raw")
        output = os.path.join(folder, "output.bytes")
        errors = os.path.join(folder, "stderr.txt")
        status_file = os.path.join(folder, "status")
        command = (f"env TERM=xterm-256color TERMINFO={terminfo} LANG=C.UTF-8 "
                   f"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE={sound} {binary} 2>{errors}; "
                   f"echo $? >{status_file}")
        started = time.monotonic()
        tmux.start(command)
        first_frame = None
        got = None
        while time.monotonic() - started < 10:
            got = parse_capture(tmux.capture())
            if not differences(got, want):
                first_frame = time.monotonic() - started
                break
            time.sleep(0.005)
        if first_frame is None:
            diff = differences(got, want)
            print(screen_text(got))
            fail(f"the first screen differs from the golden in {len(diff)} cells: "
                 + "; ".join(diff[:8]))
        sound_started = time.monotonic()
        pid = tmux.program_pid()
        print(f"time from start to the first full frame: {first_frame * 1000:.0f} ms")

        # Idle CPU over 10 s.
        def cpu():
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        before, t0 = cpu(), time.monotonic()
        time.sleep(10)
        idle = (cpu() - before) / (time.monotonic() - t0)
        print(f"idle CPU over 10 s: {idle * 100:.2f} % of one core")

        cells = golden_screen.control_cells()

        # Bytes to the terminal for one key click (press and release), quiet before and after.
        tmux.run("pipe-pane", "-o", "-t", tmux.session, f"cat >> {output}")
        time.sleep(0.3)
        size0 = os.path.getsize(output) if os.path.exists(output) else 0
        # A key without the focus: the click plays it and moves the focus mark to it.
        tmux.click(*cells["Command5"])
        time.sleep(0.8)
        size1 = os.path.getsize(output) if os.path.exists(output) else 0
        # The same key again: it has the focus already.
        tmux.click(*cells["Command5"])
        time.sleep(0.8)
        size2 = os.path.getsize(output) if os.path.exists(output) else 0
        tmux.run("pipe-pane", "-t", tmux.session)
        print(f"bytes written to the terminal for one key click: {size1 - size0} "
              f"(the focus moves to the key), {size2 - size1} (the key has the focus)")
        check(size1 - size0 > 0, "nothing was written to the terminal for a click that moves "
              "the focus")

        # Three keys in quick succession: each waits for the one before, gap included.
        for name in ("Command1", "Command19", "CSharp"):
            tmux.click(*cells[name])
            time.sleep(0.05)
        time.sleep(2.0)
        # Record three keys, stop, play them back at tempo 200.
        tmux.click(*cells["Recordbutton"])
        time.sleep(0.2)
        for name in ("Command1", "Command5", "Command8"):
            tmux.click(*cells[name])
            time.sleep(0.05)
        time.sleep(2.0)
        tmux.click(*cells["Stopbutton"])
        time.sleep(0.2)
        tmux.click(*cells["Playbutton"])
        time.sleep(2.0)
        sound_seconds = time.monotonic() - sound_started

        tmux.click(*cells["Exitbutton"])
        status = tmux.wait_dead(status_file)
        check(status == "0", "exit status after Exitbutton: " + status)
        modes = tmux.display("#{alternate_on} #{mouse_any_flag}")
        check(modes == "0 0", f"alternate screen and mouse mode after the end: {modes}")
        other = tmux.display("#{mouse_button_flag} #{mouse_standard_flag} #{mouse_sgr_flag}")
        check(other == "0 0 0", f"mouse button, standard and SGR modes after the end: {other}")

        # The sound: 16-bit mono at 48 kHz is what the device asks for; the file's size
        # over the time it was written tells what the disk driver gave.
        raw = np.fromfile(sound, dtype="<i2")
        rate = 48000
        bytes_per_second = os.path.getsize(sound) / (time.monotonic() - started)
        print(f"sound file: {os.path.getsize(sound)} bytes, about {bytes_per_second:.0f} "
              f"bytes a second (16-bit mono at 48 kHz: 96000)")
        check(80000 < bytes_per_second < 100000,
              f"the disk driver wrote {bytes_per_second:.0f} bytes a second, not 16-bit mono "
              f"48 kHz ({sound_seconds:.1f} s of clicks)")
        found = notes(raw, rate)
        print("notes: " + ", ".join(
            f"{pitch(raw, rate, a, b):.1f} Hz {ticks(b - a + 1, rate):.1f} ticks"
            + (f" gap {ticks(found[i + 1][0] - b - 1, rate):.1f}" if i + 1 < len(found) else "")
            for i, (a, b) in enumerate(found)))
        # Command5 twice (the byte counts), Command1, Command19, CSharp, the three recorded
        # keys as they were played, then the playback.
        expected = [(392, 262, None), (392, 262, None),
                    (262, 262, 37), (1568, 262, 37), (277, 262, None),
                    (262, 262, 37), (392, 262, 37), (523, 262, None),
                    (262, 157, 22), (392, 157, 22), (523, 157, None)]
        check(len(found) == len(expected), f"{len(found)} notes, want {len(expected)}")
        for index, ((a, b), (hz, length, gap)) in enumerate(zip(found, expected)):
            measured = pitch(raw, rate, a, b)
            check(abs(measured - hz) < hz * 0.006,
                  f"note {index + 1}: {measured:.1f} Hz, want {hz} Hz")
            sounded = ticks(b - a + 1, rate)
            check(abs(sounded - length) < 1.0,
                  f"note {index + 1}: sounds {sounded:.2f} ticks, want {length}")
            if gap is not None and index + 1 < len(found):
                silence = ticks(found[index + 1][0] - b - 1, rate)
                # Within one playback the notes follow one another to the tick. Between two
                # clicks the next note goes in once the handler has seen the player idle,
                # which it can only see between two audio callbacks: up to one callback
                # (256 frames, about 3 ticks) later.
                slack = 1.0 if index >= 8 else 4.0
                check(gap - 1.0 < silence < gap + slack,
                      f"note {index + 1}: gap of {silence:.2f} ticks, want {gap}")
        with open(errors) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        print("standard error: " + (" | ".join(lines) if lines else "(empty)"))
        check(not lines, "tunelo wrote to standard error although the sound device opened")

        # No sound device: the piano runs on the silent clock and says so once it is gone.
        status_file = os.path.join(folder, "status-silent")
        command = (f"env TERM=xterm-256color TERMINFO={terminfo} LANG=C.UTF-8 "
                   f"SDL_AUDIODRIVER=no-such-driver {binary} 2>{errors}; echo $? >{status_file}")
        tmux.start(command, "silent")
        started = time.monotonic()
        while differences(parse_capture(tmux.capture()), want):
            if time.monotonic() - started > 10:
                fail("no first screen without a sound device")
            time.sleep(0.02)
        pid = tmux.program_pid()
        before, t0 = cpu(), time.monotonic()
        time.sleep(10)
        idle = (cpu() - before) / (time.monotonic() - t0)
        print(f"idle CPU over 10 s without a sound device: {idle * 100:.2f} % of one core")
        tmux.click(*cells["Command1"])
        time.sleep(0.7)
        tmux.click(*cells["Exitbutton"])
        status = tmux.wait_dead(status_file)
        check(status == "0", "without a sound device: exit status " + status)
        with open(errors) as f:
            lines = f.read().splitlines()
        print("standard error without a sound device: " + " | ".join(lines))
        check(len(lines) == 1 and "without sound" in lines[0],
              "without a sound device, standard error should hold one line saying so")
    finally:
        tmux.kill()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
