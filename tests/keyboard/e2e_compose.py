#!/usr/bin/python3
"""The real tunelo in tmux with the composition window, through the PulseAudio stream or
SDL's disk driver, on tunes of the project's test data.

mark: FILE holds three tunes, more than a screenful of the window; F3 opens it, F6 goes back
to the piano and Alt+P plays. Sampled through the playback, the note in reverse video is
never more than one note off the one that sounds (its pitch class against the sound's),
also once the view has scrolled past its first screenful. The mark follows the player's tick,
which runs where the samples are rendered, ahead of what is heard by the output's buffer: a
mark counts when its note is heard as the screen is read or within LEAD after, and the
share of each is printed.

edit: Ctrl+End and "o3e" typed: FILE ends in o3e; a further x leaves FILE as it was and the
status line names the error; Backspace makes the text music again. An x typed again and the
program ended (by Exit, or by SIGTERM): FILE keeps its music, the text goes beside it, the
program says where, with status 1 (128 + 15 after the signal).

    e2e_compose.py CASE PATH/TO/tunelo      CASE: mark_pulse, mark_disk, edit_pulse, edit_disk
"""

import math
import os
import subprocess
import sys
import time

from e2e_composition_file import wait_for_file
from harness.piano import RATE, capture, click, notes, pitch, read, start_piano
from harness.pulse import Device
from harness.tmux import Tmux, run_cases

DATA = os.path.join(os.path.dirname(__file__), "..", "data", "real-tunes.txt")
TUNES = (10, 11, 12)  # 1-based lines: 586 characters, some 37 s of music
VIEW_ROWS = range(2, 8)  # the window's inside on the screen
WHITE, BLACK = 7, 0
SEMITONES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
SAVED_WITHIN = 10.0
LEAD = 0.25  # how far the mark may run ahead of the sound heard (s)


def composition():
    with open(DATA) as f:
        lines = f.read().split("\n")
    return "".join(lines[n - 1] for n in TUNES)


def pitch_class_of_token(token):
    """The pitch class of a note as written (C#8., n37), None for a rest, or "?"."""
    token = token.strip().upper()
    if not token:
        return "?"
    if token[0] == "P":
        return None
    if token[0] == "N":
        digits = "".join(c for c in token[1:].split(";")[0] if c.isdigit())
        return None if not digits or int(digits) == 0 else (int(digits) - 1) % 12
    if token[0] not in SEMITONES:
        return "?"
    semitone = SEMITONES[token[0]]
    if len(token) > 1 and token[1] in "#+":
        semitone += 1
    elif len(token) > 1 and token[1] == "-":
        semitone -= 1
    return semitone % 12


def pitch_class_of_hz(hz):
    if hz <= 0:
        return None
    return round(12 * math.log2(hz / 16.3516)) % 12


def note_sequence(binary, music):
    """The pitch classes of the sounding entries in queue order (None for rests)."""
    play = os.path.join(os.path.dirname(binary), "tunelo-play")
    out = subprocess.run([play, "--events", "t 200", music], capture_output=True, text=True,
                         check=True).stdout
    sequence = []
    for line in out.splitlines():
        kind, ticks, divisor = (int(x) for x in line.split())
        if kind == 1:
            sequence.append(None if divisor == 18 else pitch_class_of_hz(1193180 / divisor))
    return sequence


def heard_between(played, first, last):
    """The pitch classes of what sounded from sample first to sample last: each note that
    sounded then, the note before it while its gap lasts (a gap keeps its note's mark), and
    None for a silence longer than a gap (a rest)."""
    lo = max(0, first - int(RATE * 0.15))
    stretches = notes(played[lo:last])
    heard = {pitch_class_of_hz(pitch(played, lo + a, lo + b))
             for a, b in stretches if lo + b >= first - int(RATE * 0.06) and b - a > 200}
    quiet_from = lo + stretches[-1][1] if stretches else lo
    if last - quiet_from > RATE * 0.06:
        heard.add(None)
    return heard


def reversed_token(screen):
    """The characters in reverse video in the window, in reading order, with their row."""
    cells = [(row, screen.chars[row][column])
             for row in VIEW_ROWS for column in range(1, 79)
             if screen.colours[row][column] == (WHITE, BLACK)]
    return "".join(c for _, c in cells), (cells[0][0] if cells else None)


def mark(device_kind, binary):
    tmux = Tmux(f"compose-mark-{device_kind}")
    device = None
    try:
        device = Device(device_kind, tmux)
        song = tmux.path("song.txt")
        music = composition()
        with open(song, "w") as f:
            f.write(music + "\n")
        start_piano(tmux, binary, song, env=device.env)
        tmux.keys("F3")
        tmux.wait_for_text("Composition")
        tmux.keys("C-Home")
        tmux.keys("F6")
        tmux.wait_for(lambda: "Composition" in capture(tmux).text(), "the window stays shown")
        if device_kind == "pulse":
            device.record()
        tmux.send("\x1bp")  # Alt+P: Play-Rec., under the window
        sequence = note_sequence(binary, music)
        rows, taken = set(), []
        deadline = time.monotonic() + 120
        last_mark = None
        while time.monotonic() < deadline:
            before = len(device.samples())
            token, row = reversed_token(capture(tmux))
            played = device.samples()
            if not token:
                # The playback over: no mark for a while after the last.
                if last_mark and time.monotonic() - last_mark > 3.0:
                    break
                time.sleep(0.02)
                continue
            last_mark = time.monotonic()
            rows.add(row)
            taken.append((pitch_class_of_token(token), token, before, len(played)))
            time.sleep(0.03)
        played = device.samples()
        samples, exact, led, off, far = len(taken), 0, 0, [], []
        for written, token, before, after in taken:
            # The screen was read between the two looks at the sound: the very note heard
            # then, or one heard within LEAD after (the output's buffer ahead of the ear).
            if written in heard_between(played, before, after):
                exact += 1
                continue
            heard = heard_between(played, before, min(len(played), after + int(RATE * LEAD)))
            if written in heard:
                led += 1
            elif any(written in pair and pair & heard
                     for pair in ({sequence[i], sequence[i + 1]}
                                  for i in range(len(sequence) - 1))):
                off.append((token, heard))
            else:
                far.append((token, heard))
        print(f"{device_kind}: of {samples} samples, {exact} mark the note heard as the screen "
              f"was read, {led} one heard within {LEAD} s after, {len(off)} a note off: "
              f"{off[:10]}")
        assert samples >= 100, f"only {samples} samples of a marked note"
        assert exact + led >= 0.9 * samples, f"{exact + led} of {samples} samples"
        assert not far, f"marks more than a note off: {far[:10]}"
        assert max(rows) > min(rows), f"the mark stayed on rows {sorted(rows)}"
        assert read(song) == music + "\n", "FILE changed by a playback"
    finally:
        tmux.close()
        if device:
            device.close()


def status_row(tmux):
    return capture(tmux).chars[24]


def edit(device_kind, binary, way):
    tmux = Tmux(f"compose-edit-{device_kind}-{way}")
    device = None
    try:
        device = Device(device_kind, tmux)
        song = tmux.path("song.txt")
        tune = composition()[:212]  # the first tune
        with open(song, "w") as f:
            f.write("T200" + tune + "\n")
        start_piano(tmux, binary, song, env=device.env)
        tmux.keys("F3")
        tmux.wait_for_text("Composition")
        tmux.keys("C-End")
        tmux.send("o3e")
        wait_for_file(tmux, song, "T200" + tune + "o3e\n", SAVED_WITHIN)
        tmux.send("x")
        tmux.wait_for(lambda: "Illegal function call, col." in status_row(tmux),
                      "the error on the status line")
        time.sleep(1.0)  # longer than a save's delay: nothing is saved
        assert read(song) == "T200" + tune + "o3e\n", f"FILE holds {read(song)!r}"
        tmux.send("\x7f")
        tmux.wait_for(lambda: "Illegal" not in status_row(tmux), "the error gone")
        tmux.send("x")
        tmux.wait_for(lambda: "Illegal function call, col." in status_row(tmux),
                      "the error on the status line again")
        if way == "exit":
            tmux.keys("F6")
            click(tmux, "Exitbutton")
        else:
            os.kill(tmux.pid(), 15)
        status = tmux.wait_dead(timeout=20.0)
        assert status == (1 if way == "exit" else 128 + 15), f"exit status {status}"
        assert read(song) == "T200" + tune + "o3e\n", f"FILE holds {read(song)!r}"
        errors = read(tmux.path("err"))
        kept = song + ".tunelo-1"
        assert f"kept in {kept}" in errors, f"standard error: {errors!r}"
        assert read(kept) == "T200" + tune + "o3ex", f"kept: {read(kept)!r}"
    finally:
        tmux.close()
        if device:
            device.close()


CASES = {}
for kind in ("pulse", "disk"):
    CASES[f"mark_{kind}"] = (lambda k: lambda binary: mark(k, binary))(kind)
    CASES[f"edit_{kind}"] = (lambda k: lambda binary: edit(k, binary, "exit"))(kind)
    CASES[f"edit_sigterm_{kind}"] = (lambda k: lambda binary: edit(k, binary, "sigterm"))(kind)

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
