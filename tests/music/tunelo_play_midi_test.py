#!/usr/bin/python3
"""tunelo-play --midi read back with mido: for each of the real tunes, every note of the
MIDI file starts and lasts as --events says (within half a millisecond), with the note
number of its pitch (N n is MIDI note n + 35), and the track ends with the last entry.

Usage: tunelo_play_midi_test.py PATH/TO/tunelo-play
Exit status 0 passed, 1 failed, 77 skipped (mido missing; with CI=true that fails).
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

try:
    import mido
except ImportError:  # Debian's python3-mido
    if os.environ.get("CI") == "true":
        print("FAILED: missing: python3-mido")
        sys.exit(1)
    print("skipped, missing: python3-mido")
    sys.exit(77)

BINARY = None
DATA = pathlib.Path(__file__).resolve().parent.parent / "data"
TICK_S = 2048 / 1193180  # a player tick in seconds
SILENT = 18
OCTAVE_SIX = [4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902]


def divisor(n):
    """The divisor of note N n."""
    semitone, octave = (n - 1) % 12, (n - 1) // 12
    shift, value = 6 - octave, OCTAVE_SIX[semitone]
    f = value if shift == 0 else (value >> shift) + ((value >> (shift - 1)) & 1)
    return 1193180 // f


MIDI_NOTE = {divisor(n): n + 35 for n in range(1, 85)}


def expected(events):
    """(note, start s, length s) of every sounding entry, and the end of the last."""
    notes, at = [], 0
    for line in events.splitlines():
        kind, ticks, div = map(int, line.split())
        if kind == 1 and div != SILENT:
            notes.append((MIDI_NOTE[div], at * TICK_S, ticks * TICK_S))
        at += ticks
    return notes, at * TICK_S


def read_back(path):
    """(note, start s, length s) of every note in the file, the end of track, and the
    program changes."""
    midi = mido.MidiFile(path)
    assert midi.type == 0 and len(midi.tracks) == 1, (midi.type, len(midi.tracks))
    tempo, ticks, now = 500000, 0, 0.0
    on, notes, programs, end = {}, [], [], None
    for msg in midi.tracks[0]:
        now += mido.tick2second(msg.time, midi.ticks_per_beat, tempo)
        ticks += msg.time
        if msg.type == "set_tempo":
            tempo = msg.tempo
        elif msg.type == "program_change":
            programs.append(msg.program)
        elif msg.type == "note_on" and msg.velocity > 0:
            on[msg.note] = now
        elif msg.type in ("note_off", "note_on"):
            start = on.pop(msg.note)
            notes.append((msg.note, start, now - start))
        elif msg.type == "end_of_track":
            end = now
    assert not on, f"notes never switched off: {on}"
    return notes, end, programs


class MidiAgainstEvents(unittest.TestCase):
    def test_real_tunes(self):
        tunes = (DATA / "real-tunes.txt").read_text().splitlines()
        self.assertEqual(len(tunes), 20)
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "tune.mid"
            for i, tune in enumerate(tunes, 1):
                with self.subTest(tune=i):
                    events = subprocess.run([BINARY, "--events", tune], capture_output=True,
                                            text=True, timeout=60)
                    self.assertEqual((events.returncode, events.stderr), (0, ""))
                    r = subprocess.run([BINARY, "--midi", path, tune], capture_output=True,
                                       text=True, timeout=60)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    want, want_end = expected(events.stdout)
                    got, end, programs = read_back(path)
                    self.assertEqual(programs, [80], "the square-wave lead")
                    self.assertEqual([n for n, _, _ in got], [n for n, _, _ in want])
                    for k, ((_, s, l), (_, ws, wl)) in enumerate(zip(got, want)):
                        self.assertAlmostEqual(s, ws, delta=0.0005, msg=f"start of note {k}")
                        self.assertAlmostEqual(l, wl, delta=0.0005, msg=f"length of note {k}")
                    self.assertAlmostEqual(end, want_end, delta=0.0005, msg="end of track")

    def test_numbered_notes(self):
        # N 1 … N 84, legato at tempo 255 length 64: each note 7 ticks, one after the other.
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "notes.mid"
            music = "t255 l64 ml " + " ".join(f"n{n}" for n in range(1, 85))
            r = subprocess.run([BINARY, "--midi", path, music], capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            got, _, _ = read_back(path)
            self.assertEqual([n for n, _, _ in got], list(range(36, 120)))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
