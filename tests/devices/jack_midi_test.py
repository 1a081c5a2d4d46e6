#!/usr/bin/python3
"""Live MIDI out through a dummy JACK server of the test's own, read back by
jack_midi_dump: every note-on and note-off of a tune on the frame of its player tick (within
one frame), with the note numbers the MIDI file gives; what sounds is let go when a signal
ends the program; the midi,sound pair; no server and a missing port said at once with
status 1; the options that do not go together.

The frames are read on the server's frame clock by tests/support's jack-frames: a period the
server skips under load holds jack_midi_dump's count back (and every later event with it),
while the music's time, and the server's, go on.

Usage: jack_midi_test.py PATH/TO/tunelo-play PATH/TO/tunelo PATH/TO/jack-frames
Exit status 0 passed, 1 failed, 77 skipped (a tool missing; with CI=true that fails).
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness.jack import RATE, Jack, MidiDump, run_in_private_jack_world

PLAY = TUNELO = FRAMES = None
SILENT = 18
OCTAVE_SIX = [4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902]
ON, OFF = 0x90, 0x80


def divisor(n):
    """The divisor of note N n."""
    semitone, octave = (n - 1) % 12, (n - 1) // 12
    shift, value = 6 - octave, OCTAVE_SIX[semitone]
    f = value if shift == 0 else (value >> shift) + ((value >> (shift - 1)) & 1)
    return 1193180 // f


MIDI_NOTE = {divisor(n): n + 35 for n in range(1, 85)}


def frame_of(ticks):
    """The frame a tick falls on, counted from the first tick, at RATE."""
    return ticks * 2048 * RATE / 1193180


def expected(music, env):
    """(frame from the first note-on, status, note) of every MIDI event --events implies."""
    out = subprocess.run([PLAY, "--events", music], env=env, capture_output=True, text=True,
                         check=True, timeout=30).stdout
    events, at, first = [], 0, None
    for line in out.split("\n"):
        if not line:
            continue
        kind, ticks, div = map(int, line.split())
        if kind == 1 and div != SILENT and ticks > 0:
            first = at if first is None else first
            events += [(frame_of(at - first), ON, MIDI_NOTE[div]),
                       (frame_of(at + ticks - first), OFF, MIDI_NOTE[div])]
        at += ticks
    return events


class JackMidiOut(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.jack = Jack(self.tmp.name)
        self.addCleanup(self.tmp.cleanup)
        self.addCleanup(self.jack.close)
        self.dump = MidiDump(self.jack)
        self.addCleanup(self.dump.close)

    def play(self, *args, **kw):
        return subprocess.run([PLAY, *args], env=self.jack.env, capture_output=True, text=True,
                              timeout=120, **kw)

    def test_every_event_on_its_ticks_frame(self):
        # Lengths, dots, tempos, articulations, rests, legato's repeated note and a sharp.
        music = "t180 o2 l8 cdef l4 g. p8 ml a a ms l16 b o3 c# mn t90 l8 d p16 e o1 l32 f"
        want = expected(music, self.jack.env)
        frames = MidiDump(self.jack, "frames", reader=FRAMES)
        self.addCleanup(frames.close)
        r = self.play("--output", "midi", "--midi-to", self.dump.port, "--midi-to", frames.port,
                      music)
        self.assertEqual(r.returncode, 0, r.stderr)
        dumped = self.dump.wait_for(len(want))
        got = frames.wait_for(len(want))
        self.assertEqual(len(got), len(want), got)
        self.assertEqual([e[1:] for e in dumped], [e[1:] for e in got])
        start = got[0][0]
        for (frame, status, note, _), (want_frame, want_status, want_note) in zip(got, want):
            self.assertEqual((status, note), (want_status, want_note), (got, want))
            self.assertLessEqual(abs(frame - start - want_frame), 1.0,
                                 f"event at frame {frame - start}, its tick at {want_frame:.2f}")
        self.assertIn(60, [note for _, _, note, _ in got])  # o2c, middle C

    def test_a_signal_lets_the_note_go(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                before = len(self.dump.events())
                p = subprocess.Popen([PLAY, "--output", "midi", "--midi-to", self.dump.port,
                                      "t60 l1 o2 c"], env=self.jack.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.dump.wait_for(before + 1)
                p.send_signal(sig)
                p.wait(timeout=30)
                self.assertEqual(p.returncode, 128 + sig)
                got = self.dump.wait_for(before + 2)[before:]
                self.assertEqual([(s, n) for _, s, n, _ in got], [(ON, 60), (OFF, 60)])

    def test_midi_beside_the_sound_card(self):
        music = "t200 o3 l8 cdeg"
        want = expected(music, self.jack.env)
        wav = os.path.join(self.tmp.name, "sound.raw")
        env = dict(self.jack.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=wav)
        env.pop("PULSE_SERVER", None)
        r = subprocess.run([PLAY, "--output", "midi,sound", "--midi-to", self.dump.port, music],
                           env=dict(env, XDG_RUNTIME_DIR=self.tmp.name), capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = self.dump.wait_for(len(want))
        self.assertEqual([(s, n) for _, s, n, _ in got], [(s, n) for _, s, n in want])
        self.assertGreater(os.path.getsize(wav), 0)  # and the card sounded

    def test_midi_alone_without_a_sound_card(self):
        music = "t200 o3 l8 cd"
        want = expected(music, self.jack.env)
        env = dict(self.jack.env, SDL_AUDIODRIVER="no-such-driver")
        r = subprocess.run([PLAY, "--output", "midi,sound", "--midi-to", self.dump.port, music],
                           env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("playing on MIDI alone", r.stderr)
        got = self.dump.wait_for(len(want))
        self.assertEqual([(s, n) for _, s, n, _ in got], [(s, n) for _, s, n in want])

    def test_a_missing_port(self):
        r = self.play("--output", "midi", "--midi-to", "nobody:input", "c")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("no JACK MIDI port nobody:input", r.stderr)
        self.assertEqual(self.dump.events(), [])


class NoServer(unittest.TestCase):
    def test_said_at_once_with_status_1(self):
        env = dict(os.environ, JACK_DEFAULT_SERVER=f"tunelo-none-{os.getpid()}",
                   JACK_NO_AUDIO_RESERVATION="1")
        for program in ([PLAY, "--output", "midi", "c"], [PLAY, "--output", "midi,sound", "c"],
                        [TUNELO, "--midi-from", "seq:out"], [TUNELO, "--output", "midi"]):
            with self.subTest(program=program):
                began = time.monotonic()
                r = subprocess.run(program, env=env, capture_output=True, text=True, timeout=60,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("no JACK server is running", r.stderr)
                self.assertIn("jackd -d dummy", r.stderr)
                self.assertLess(time.monotonic() - began, 20)
                # No server was started on the way.
                lsp = subprocess.run(["jack_lsp"], env=env, capture_output=True, timeout=30)
                self.assertNotEqual(lsp.returncode, 0)

    def test_options_that_do_not_go_together(self):
        for args in (["--midi-to", "x:in", "c"], ["--output", "midi,speaker", "c"],
                     ["--output", "midi", "--events", "c"], ["--output", "midi", "--midi-to"]):
            with self.subTest(args=args):
                r = subprocess.run([PLAY, *args], capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr)
        r = subprocess.run([TUNELO, "--midi-from"], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2, r.stderr)


if __name__ == "__main__":
    run_in_private_jack_world()
    PLAY, TUNELO, FRAMES = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
