#!/usr/bin/python3
"""tunelo-play --midi read back with mido: 960 ticks a quarter note and a tempo for each
tempo the music plays at (the quarter note as the player times it); for each of the real
tunes, every note of the MIDI file starts and ends as --events says (within 1 ms), with the
note number of its pitch (N n is MIDI note n + 35), and the track ends with the last entry;
quarter notes fall on the beats, also across a change of tempo.

Usage: tunelo_play_midi_test.py PATH/TO/tunelo-play
Exit status 0 passed, 1 failed, 77 skipped (mido missing; with CI=true that fails).
"""
import os
import pathlib
import re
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
DIVISION = 960


def ticks_of(units):
    return min(units + units // 2, 65535)


def quarter_us(tempo, articulation):
    """A quarter note at the tempo as the player plays it (sounding part and gap in whole
    ticks), in µs rounded."""
    d = 96000 // (tempo * 4)
    sounding, gap = {"N": (7 * d // 8, d // 8), "L": (d, 0), "S": (3 * d // 4, d // 4)}[articulation]
    ticks = ticks_of(max(sounding, 1)) + (ticks_of(gap) if gap >= 1 else 0)
    return (ticks * 102_400_000 + 59_659 // 2) // 59_659


def expected(events):
    """(note, start s, length s) of every sounding entry, and the end of the last."""
    notes, at = [], 0
    for line in events.splitlines():
        kind, ticks, div = map(int, line.split())
        if kind == 1 and div != SILENT:
            notes.append((MIDI_NOTE[div], at * TICK_S, ticks * TICK_S))
        at += ticks
    return notes, at * TICK_S


class ReadBack:
    """A MIDI file as a reader sees it: notes (note, start s, length s), the end of the
    track in s, the program changes, the tempo events (MIDI tick, µs a quarter) and the
    MIDI ticks of the note ons."""

    def __init__(self, path):
        midi = mido.MidiFile(path)
        assert midi.type == 0 and len(midi.tracks) == 1, (midi.type, len(midi.tracks))
        self.division = midi.ticks_per_beat
        tempo, ticks, now = 500000, 0, 0.0
        on, self.notes, self.programs, self.tempos, self.onsets, self.end = {}, [], [], [], [], None
        for msg in midi.tracks[0]:
            now += mido.tick2second(msg.time, midi.ticks_per_beat, tempo)
            ticks += msg.time
            if msg.type == "set_tempo":
                tempo = msg.tempo
                self.tempos.append((ticks, msg.tempo))
            elif msg.type == "program_change":
                self.programs.append(msg.program)
            elif msg.type == "note_on" and msg.velocity > 0:
                on[msg.note] = now
                self.onsets.append(ticks)
            elif msg.type in ("note_off", "note_on"):
                start = on.pop(msg.note)
                self.notes.append((msg.note, start, now - start))
            elif msg.type == "end_of_track":
                self.end = now
        assert not on, f"notes never switched off: {on}"


def record(music, folder):
    path = pathlib.Path(folder) / "tune.mid"
    r = subprocess.run([BINARY, "--midi", path, music], capture_output=True, text=True,
                       timeout=60)
    assert (r.returncode, r.stderr) == (0, ""), (r.returncode, r.stderr)
    return ReadBack(path)


class MidiAgainstEvents(unittest.TestCase):
    def against_events(self, tune, folder, within_s):
        events = subprocess.run([BINARY, "--events", tune], capture_output=True, text=True,
                                timeout=60)
        self.assertEqual((events.returncode, events.stderr), (0, ""))
        want, want_end = expected(events.stdout)
        got = record(tune, folder)
        self.assertEqual(got.division, DIVISION)
        self.assertEqual(got.programs, [80], "the square-wave lead")
        self.assertEqual([n for n, _, _ in got.notes], [n for n, _, _ in want])
        for k, ((_, s, l), (_, ws, wl)) in enumerate(zip(got.notes, want)):
            self.assertAlmostEqual(s, ws, delta=within_s, msg=f"start of note {k}")
            self.assertAlmostEqual(s + l, ws + wl, delta=within_s, msg=f"end of note {k}")
        self.assertAlmostEqual(got.end, want_end, delta=within_s, msg="end of track")
        return got

    def test_real_tunes(self):
        tunes = (DATA / "real-tunes.txt").read_text().splitlines()
        self.assertEqual(len(tunes), 20)
        with tempfile.TemporaryDirectory() as folder:
            for i, tune in enumerate(tunes, 1):
                with self.subTest(tune=i):
                    got = self.against_events(tune, folder, 0.001)
                    # Every tempo is the quarter note of a tempo the tune sets (or the
                    # initial 120), at an articulation of the language.
                    tempos = [120] + [int(t) for t in re.findall(r"[Tt](\d+)", tune)]
                    allowed = {quarter_us(t, a) for t in tempos for a in "NLS"}
                    self.assertTrue(got.tempos, "a tempo event")
                    self.assertEqual(got.tempos[0][0], 0)
                    self.assertLessEqual({us for _, us in got.tempos}, allowed)
                    for (_, a), (_, b) in zip(got.tempos, got.tempos[1:]):
                        self.assertNotEqual(a, b, "a tempo event only where it changes")

    def test_slowest_and_fastest_tempo(self):
        # Within half a MIDI tick of the player at any tempo: 1.006 ms at T32, 0.126 ms
        # at T255.
        with tempfile.TemporaryDirectory() as folder:
            for tempo in (32, 255):
                with self.subTest(tempo=tempo):
                    half_tick_s = quarter_us(tempo, "L") / DIVISION / 2e6
                    self.against_events(f"t{tempo} o2 l8 cdefgab p16 mlc.d.e.f.g. msc4d16",
                                        folder, half_tick_s)

    def test_quarter_notes_at_t120_on_the_beats(self):
        with tempfile.TemporaryDirectory() as folder:
            for articulation in "NLS":
                with self.subTest(articulation=articulation):
                    got = record(f"t120 l4 m{articulation} " + "c" * 16, folder)
                    self.assertEqual(got.tempos, [(0, quarter_us(120, articulation))])
                    self.assertEqual(got.onsets, [DIVISION * k for k in range(16)])
                    # The tempo a MIDI editor shows: 116.9 BPM (MN), 116.5 (ML, MS).
                    bpm = mido.tempo2bpm(got.tempos[0][1])
                    self.assertAlmostEqual(bpm, 60e6 / quarter_us(120, articulation))

    def test_tempo_change_mid_tune(self):
        with tempfile.TemporaryDirectory() as folder:
            got = record("t120 l4 cdef t60 gab t200 >cdc", folder)
            self.assertEqual(got.tempos, [(0, 513_210), (4 * DIVISION, 1_029_853),
                                          (7 * DIVISION, quarter_us(200, "N"))])
            self.assertEqual(got.onsets, [DIVISION * k for k in range(10)])
            self.against_events("t120 l4 cdef t60 gab t200 >cdc", folder, 0.001)

    def test_numbered_notes(self):
        # N 1 … N 84, legato at tempo 255 length 64: each note 7 ticks, one after the other.
        with tempfile.TemporaryDirectory() as folder:
            music = "t255 l64 ml " + " ".join(f"n{n}" for n in range(1, 85))
            got = record(music, folder)
            self.assertEqual([n for n, _, _ in got.notes], list(range(36, 120)))


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
