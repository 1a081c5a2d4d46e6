#!/usr/bin/python3
"""tunelo-play --midi read back with mido: 960 ticks a quarter note and a tempo for each
tempo the music plays at (the quarter note as the player times it); for each of the real
tunes, every note of the MIDI file starts and ends as --events says (within 1 ms), with the
note number of its pitch (N n is MIDI note n + 35), and the track ends with the last entry;
quarter notes fall on the beats, also across a change of tempo. --midi-time score: T as
bpm and the score's grid.

tunelo-play --from-midi: the real tunes come back through --midi in either time (the same
pitches, onsets within a player tick; score time the same score again), the music plays
from a pipe and loads as a composition, files of other programs (format 1, running
status, chords, drums, SMPTE time) are read, and truncated, corrupt and non-MIDI files are
refused with status 1 and nothing on standard output.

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
MIDI_DATA = DATA / "midi"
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


def sounding(music_args, stdin=None):
    """(onset tick, divisor) of every sounding entry of --events."""
    r = subprocess.run([BINARY, "--events", *music_args], input=stdin, capture_output=True,
                       text=True, timeout=60)
    assert (r.returncode, r.stderr) == (0, ""), (r.returncode, r.stderr)
    notes, at = [], 0
    for line in r.stdout.splitlines():
        kind, ticks, div = map(int, line.split())
        if kind == 1 and div != SILENT:
            notes.append((at, div))
        at += ticks
    return notes


def from_midi(path, *options):
    return subprocess.run([BINARY, "--from-midi", str(path), *options], capture_output=True,
                          text=True, timeout=60)


def write(path, *tracks, division=480, kind=1):
    midi = mido.MidiFile(type=kind, ticks_per_beat=division)
    for messages in tracks:
        track = mido.MidiTrack()
        track.extend(messages)
        midi.tracks.append(track)
    midi.save(path)


def notes(*spec, channel=0):
    """note_on/note_off messages for (note, start, length) in ticks, in order."""
    events = []
    for note, start, length in spec:
        events.append((start, 1, mido.Message("note_on", note=note, velocity=90, channel=channel)))
        events.append((start + length, 0, mido.Message("note_off", note=note, channel=channel)))
    events.sort(key=lambda e: (e[0], e[1]))
    out, now = [], 0
    for tick, _, msg in events:
        out.append(msg.copy(time=tick - now))
        now = tick
    return out


class ScoreTime(unittest.TestCase):
    def test_t200_eighth_then_quarter(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "score.mid"
            r = subprocess.run([BINARY, "--midi", path, "--midi-time", "score", "t200 l8 c l4 d"],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            got = ReadBack(path)
            self.assertEqual(got.tempos, [(0, 300_000)])  # 200 bpm
            self.assertEqual(got.onsets, [0, DIVISION // 2])
            self.assertAlmostEqual(mido.tempo2bpm(got.tempos[0][1]), 200)

    def test_exact_stays_the_default(self):
        with tempfile.TemporaryDirectory() as folder:
            default, exact = pathlib.Path(folder) / "a.mid", pathlib.Path(folder) / "b.mid"
            for path, options in ((default, []), (exact, ["--midi-time=exact"])):
                subprocess.run([BINARY, "--midi", path, *options, "t200 l8 c l4 d"], check=True,
                               timeout=60)
            self.assertEqual(default.read_bytes(), exact.read_bytes())
            self.assertEqual(ReadBack(default).tempos, [(0, quarter_us(200, "N"))])


class FromMidi(unittest.TestCase):
    def round_trip(self, time, folder):
        tunes = (DATA / "real-tunes.txt").read_text().splitlines()
        self.assertEqual(len(tunes), 20)
        first, again = pathlib.Path(folder) / "first.mid", pathlib.Path(folder) / "again.mid"
        for i, tune in enumerate(tunes, 1):
            with self.subTest(tune=i, time=time):
                subprocess.run([BINARY, "--midi", first, "--midi-time", time, tune], check=True,
                               timeout=60)
                r = from_midi(first)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                music = r.stdout
                self.assertTrue(music.endswith("\n") and music.count("\n") == 1, music)
                # A composition file: the tempo command, then at most 32,767 characters.
                tempo = re.match(r"T(\d+)", music)
                self.assertTrue(tempo and 32 <= int(tempo.group(1)) <= 255, music)
                self.assertLessEqual(len(music) - 1 - tempo.end(), 32767)
                want, got = sounding([tune]), sounding([music.strip()])
                self.assertEqual([d for _, d in got], [d for _, d in want], "pitches")
                if time == "exact":
                    for k, ((w, _), (g, _)) in enumerate(zip(want, got)):
                        self.assertLessEqual(abs(w - g), 1, f"onset of note {k}")
                else:
                    # The same score: the music written in score time again is the same
                    # file. (Where two spellings are one written length, such as L6. and
                    # L4, the player may time them a tick apart.)
                    subprocess.run([BINARY, "--midi", again, "--midi-time", time, music.strip()],
                                   check=True, timeout=60)
                    self.assertEqual(again.read_bytes(), first.read_bytes())

    def test_real_tunes_in_exact_time(self):
        with tempfile.TemporaryDirectory() as folder:
            self.round_trip("exact", folder)

    def test_real_tunes_in_score_time(self):
        with tempfile.TemporaryDirectory() as folder:
            self.round_trip("score", folder)

    def test_piped_into_tunelo_play(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "tune.mid"
            tune = "t150 o3 l8 cdeg ml e4 ms c4. mn p8 <g2"
            subprocess.run([BINARY, "--midi", path, tune], check=True, timeout=60)
            shell = f"'{BINARY}' --from-midi '{path}' | '{BINARY}' --events"
            r = subprocess.run(["sh", "-c", shell], capture_output=True, text=True, timeout=60)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertEqual(r.stdout, subprocess.run([BINARY, "--events", tune],
                                                      capture_output=True, text=True,
                                                      timeout=60).stdout)

    def test_standard_input(self):
        data = (MIDI_DATA / "format0-running-status.mid").read_bytes()
        r = subprocess.run([BINARY, "--from-midi", "-"], input=data, capture_output=True,
                           timeout=60)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"T120MLO2L4cde\n", b""))
        r = subprocess.run([BINARY, "--from-midi", "-"], input=b"MThd", capture_output=True,
                           timeout=60)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (1, b"", b"tunelo-play: standard input: truncated in its header\n"))

    def test_files_of_other_programs(self):
        cases = [
            ("format0-running-status.mid", "T120MLO2L4cde\n"),
            ("format1-tempo-map.mid", "T120MLO2L4gT60>c\n"),
            ("smpte-25fps.mid", "T120MLO2L4a\n"),
        ]
        for name, music in cases:
            with self.subTest(name):
                r = from_midi(MIDI_DATA / name)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, music, ""))

    def test_what_is_left_out_or_moved_is_said(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "band.mid"
            tempo = [mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90), time=0)]
            melody = notes((72, 0, 420), (74, 480, 420), (76, 960, 200), (77, 1200, 200),
                           (127, 1440, 960))
            chords = notes((60, 0, 960), (64, 0, 960), (67, 960, 960))
            drums = notes((36, 0, 100), (38, 480, 100), channel=9)
            write(path, tempo, melody, chords, drums)
            r = from_midi(path)
            self.assertEqual(r.returncode, 0, r.stderr)
            # The last note sounds to the end: legato.
            self.assertEqual(r.stdout, "T90MNO3L4cdL8efMLO6L2g\n")
            at = f"tunelo-play: {path}: "
            self.assertEqual(r.stderr.splitlines(), [
                at + "3 overlapping notes dropped (one voice: the highest sounding note wins)",
                at + "2 drum notes (channel 10) left out; --drums takes them in",
                at + "1 notes outside octaves 0 to 6 (MIDI notes 36 to 119) moved into them by "
                     "octaves"])
            r = from_midi(path, "--drums")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("drum", r.stderr)

    def test_lengths_off_the_grid_and_tempos_beyond_t(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "loose.mid"
            tempo = [mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(20), time=0)]
            write(path, tempo + notes((60, 0, 400), (62, 467, 400), (64, 960, 400)), kind=0)
            r = from_midi(path)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "T32MNO2L4cde\n")
            at = f"tunelo-play: {path}: "
            self.assertEqual(r.stderr.splitlines(), [
                at + "1 lengths fit none of the music's and were set to the nearest 1/64 note",
                at + "1 tempos slower than T32 played at T32"])

    def test_refused_files(self):
        cases = {
            "empty.mid": "not a MIDI file",
            "not-midi.mid": "not a MIDI file",
            "truncated-header.mid": "truncated in its header",
            "truncated-track.mid": "truncated in track 1",
            "no-running-status.mid": "corrupt track 1: a data byte 0x3C where an event begins",
            "status-in-data.mid": "corrupt track 1: a status byte 0x90 where a data byte belongs",
            "long-delta.mid": "corrupt track 1: a variable-length number of more than four bytes",
            "format2.mid": "format 2 (independent patterns) is not read, only 0 and 1",
        }
        for name, reason in cases.items():
            with self.subTest(name):
                path = MIDI_DATA / name
                r = from_midi(path)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (1, "", f"tunelo-play: {path}: {reason}\n"))
        with tempfile.TemporaryDirectory() as folder:
            for path, reason in ((pathlib.Path(folder) / "missing.mid", "No such file or directory"),
                                 (pathlib.Path(folder), "Is a directory")):
                r = from_midi(path)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (1, "", f"tunelo-play: {path}: {reason}\n"))

    def test_a_melody_too_long_for_a_composition(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "long.mid"
            write(path, notes(*[(60 + 12 * (k % 2), 240 * k, 240) for k in range(20000)]), kind=0)
            r = from_midi(path)
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertEqual(r.stderr, f"tunelo-play: {path}: the melody (20000 notes) needs more "
                             "than the 32,767 characters of music a composition holds\n")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
