#!/usr/bin/python3
"""The PC speaker output of tunelo-play (and tunelo), driven against stand-in devices: a
regular file or a FIFO that receives the Linux input events (struct input_event, EV_SND /
SND_TONE, the frequency or 0). The tones follow --events in value and time, end in silence
at the end and after SIGINT, SIGTERM and SIGHUP; --speaker-check says why the speaker
cannot sound (here: no device; a stand-in without permission) with a status other than 0;
the sound options' usage errors; beside the sound card (SDL's disk driver) the speaker
keeps in step with what the card plays, and alone it leaves the card closed.

Usage: pc_speaker_test.py PATH/TO/tunelo-play PATH/TO/tunelo
"""

import glob
import os
import pathlib
import resource
import signal
import stat
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from harness.signals import dumps_core, ending_signals, name as signal_name

PLAY = None
PIANO = None
DATA = pathlib.Path(__file__).resolve().parent.parent / "data"

RECORD = struct.Struct("qqHHi")  # struct input_event on a 64-bit machine
EV_SND, SND_TONE = 0x12, 0x02
CLOCK_HZ = 1193180
TICK_S = 2048 / CLOCK_HZ
# The speaker is timed in real time: on a loaded machine a wake-up can be late. The tones
# lie within 5 ms of their ticks as a rule (the median), and none further than this.
STEP_S = 0.005
WORST_S = 0.100
# A signalled program ends at once; a sanitizer build may take up to a second.
ENDS_WITHIN_S = 10


def run(*args, **kw):
    return subprocess.run([PLAY, *args], capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL, start_new_session=True, **kw)


def records(data):
    out = []
    for i in range(0, len(data) - len(data) % RECORD.size, RECORD.size):
        sec, usec, kind, code, value = RECORD.unpack_from(data, i)
        assert (kind, code) == (EV_SND, SND_TONE), (kind, code)
        out.append((sec + usec / 1e6, value))
    return out


def speaker_events(path):
    """The (time, Hz) events written to a stand-in speaker so far."""
    return records(pathlib.Path(path).read_bytes())


def deviations(offsets):
    """How far each offset lies from their median, smallest first: the spread of times
    against a reference that has a constant lag."""
    middle = statistics.median(offsets)
    return sorted(abs(o - middle) for o in offsets)


def hz(divisor):
    # What the program writes: the frequency of the divisor, 0 for the inaudible ones.
    return (CLOCK_HZ + divisor // 2) // divisor if divisor >= 60 else 0


def expected_tones(tune):
    """(start in ticks, Hz) of each entry, a run of silent entries as one."""
    r = run("--events", tune)
    assert r.returncode == 0, r.stderr
    tones, tick = [], 0
    for line in r.stdout.splitlines():
        _, ticks, divisor = map(int, line.split())
        tone = hz(divisor)
        if not (tone == 0 and tones and tones[-1][1] == 0):
            tones.append((tick, tone))
        tick += ticks
    tones.append((tick, 0))
    if len(tones) > 1 and tones[-2][1] == 0:
        tones.pop()  # a tune that ends in silence stops in it
    return tones


def no_speaker_here():
    spkr = glob.glob("/dev/input/by-path/*-event-spkr")
    caps = []
    for path in glob.glob("/sys/class/input/event*/device/capabilities/snd"):
        try:
            caps.append(int(pathlib.Path(path).read_text(), 16) & (1 << SND_TONE))
        except (OSError, ValueError):
            pass
    return not spkr and not any(caps)


class Tones(unittest.TestCase):
    def play_into(self, tune, folder):
        stand_in = os.path.join(folder, "speaker")
        open(stand_in, "wb").close()
        r = run("--output", "speaker", "--speaker-device", stand_in, tune)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        return speaker_events(stand_in)

    def test_tones_follow_the_events(self):
        tunes = DATA.joinpath("real-tunes.txt").read_text().splitlines()
        lateness = []
        with tempfile.TemporaryDirectory() as folder:
            # The short ones: a run of 64ths at tempo 255, a run of 16ths, a bar of
            # eighths in the background mode.
            for number in (4, 18, 16):
                with self.subTest(tune=number):
                    want = expected_tones(tunes[number - 1])
                    got = self.play_into(tunes[number - 1], folder)
                    self.assertEqual(got[0][1], 0, "silent from the start")
                    got = got[1:]
                    self.assertEqual([v for _, v in got], [v for _, v in want])
                    # Against the tune's own start: the median offset of its tones.
                    lateness += deviations(
                        [t - tick * TICK_S for (t, _), (tick, _) in zip(got, want)])
        lateness.sort()
        p95 = lateness[int(0.95 * (len(lateness) - 1))]
        print(f"tone times against --events: median {statistics.median(lateness) * 1000:.2f} ms, "
              f"95% {p95 * 1000:.2f} ms, worst {lateness[-1] * 1000:.2f} ms "
              f"over {len(lateness)} tones")
        self.assertLess(statistics.median(lateness), STEP_S)
        self.assertLess(lateness[-1], WORST_S)

    def test_a_fifo_stand_in(self):
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "speaker")
            os.mkfifo(fifo)
            # The test holds a reader (and a writer, so that the reader sees no end before
            # the program has written); a short tune fits in the FIFO's buffer.
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            holder = os.open(fifo, os.O_WRONLY)
            r = run("--output", "speaker", "--speaker-device", fifo, "T255 L32 O3 CEG")
            os.close(holder)
            os.set_blocking(reader, True)
            got = bytearray()
            while chunk := os.read(reader, 4096):
                got.extend(chunk)
            os.close(reader)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual([v for _, v in records(bytes(got))],
                             [0, hz(2281), 0, hz(1810), 0, hz(1521), 0])

    def test_silent_after_a_signal(self):
        """Every signal whose default ends a program (found by raising each in a child):
        the speaker silent afterwards, status 128 + n, or for one that dumps core, the end
        by that signal once the speaker is silent."""
        with tempfile.TemporaryDirectory() as folder:
            stand_in = os.path.join(folder, "speaker")
            for signum in ending_signals():
                with self.subTest(signal=signal_name(signum)):
                    open(stand_in, "wb").close()
                    proc = subprocess.Popen(
                        [PLAY, "--output", "speaker", "--speaker-device", stand_in,
                         "T32 L1 O2 C D E F"], stdin=subprocess.DEVNULL,
                        stderr=subprocess.PIPE, start_new_session=True,
                        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
                    deadline = time.monotonic() + 60
                    while len(speaker_events(stand_in)) < 2:
                        self.assertIsNone(proc.poll(), "ended before its first note")
                        self.assertLess(time.monotonic(), deadline, "no note sounded")
                        time.sleep(0.005)
                    self.assertNotEqual(speaker_events(stand_in)[-1][1], 0)
                    proc.send_signal(signum)
                    proc.wait(timeout=ENDS_WITHIN_S)
                    want = -signum if dumps_core(signum) else 128 + signum
                    self.assertEqual(proc.returncode, want, proc.stderr.read())
                    proc.stderr.close()
                    self.assertEqual(speaker_events(stand_in)[-1][1], 0)


class BesideTheSoundCard(unittest.TestCase):
    """--output speaker,sound through SDL's disk driver, which writes what it plays into a
    file."""

    def play(self, outputs, folder, tune):
        stand_in, disk = os.path.join(folder, "speaker"), os.path.join(folder, "card.raw")
        open(stand_in, "wb").close()
        # Unpaced: the card takes samples as fast as they are made, so that a slow build
        # does not make it fall behind its rate; the speaker still keeps to that rate.
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=disk,
                   SDL_DISKAUDIODELAY="0")
        r = subprocess.run([PLAY, "--output", outputs, "--speaker-device", stand_in, tune],
                           capture_output=True, timeout=120, env=env, stdin=subprocess.DEVNULL,
                           start_new_session=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return speaker_events(stand_in), disk

    def test_both_in_step(self):
        tune = "T200 L8 O3 C P8 E P8 G P8 L16 CDEG"
        with tempfile.TemporaryDirectory() as folder:
            tones, disk = self.play("speaker,sound", folder, tune)
            samples = struct.unpack(f"<{os.path.getsize(disk) // 2}h",
                                    pathlib.Path(disk).read_bytes()[:os.path.getsize(disk) // 2 * 2])
        # Each note's onset in what the card played: the first loud sample after a silence
        # (the notes are apart by their gaps).
        onsets, quiet = [], 10**9
        for i, v in enumerate(samples):
            if abs(v) > 2000:
                if quiet >= 100:
                    onsets.append(i / 48000)
                quiet = 0
            else:
                quiet += 1
        sounding = [t for t, v in tones if v]
        self.assertEqual(len(onsets), 7, "notes the card played")
        self.assertEqual(len(sounding), len(onsets), "notes the speaker played")
        self.assertEqual(tones[-1][1], 0)
        apart = deviations([b - a for a, b in zip(onsets, sounding)])
        print(f"speaker against the card: median {statistics.median(apart) * 1000:.2f} ms, "
              f"worst {apart[-1] * 1000:.2f} ms")
        self.assertLess(statistics.median(apart), STEP_S)
        self.assertLess(apart[-1], WORST_S)

    def test_without_a_card_the_speaker_plays_alone(self):
        with tempfile.TemporaryDirectory() as folder:
            stand_in = os.path.join(folder, "speaker")
            open(stand_in, "wb").close()
            env = dict(os.environ, SDL_AUDIODRIVER="nosuchdriver")
            r = subprocess.run([PLAY, "--output", "speaker,sound", "--speaker-device", stand_in,
                                "T255 L32 O3 CE"], capture_output=True, text=True, timeout=120,
                               env=env, stdin=subprocess.DEVNULL, start_new_session=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stderr, r"^tunelo-play: no sound device \(.*\), playing on the PC "
                                       r"speaker alone\n$")
            tones = speaker_events(stand_in)
            self.assertEqual([v for _, v in tones if v], [hz(2281), hz(1810)])
            self.assertEqual(tones[-1][1], 0)

    def test_the_speaker_alone_leaves_the_card_silent(self):
        with tempfile.TemporaryDirectory() as folder:
            tones, disk = self.play("speaker", folder, "T255 L32 O3 CE")
            self.assertEqual([v for _, v in tones if v], [hz(2281), hz(1810)])
            self.assertFalse(os.path.exists(disk), "the sound card was opened")


class Check(unittest.TestCase):
    def cannot(self, args, says, runner=()):
        r = subprocess.run([*runner, PLAY, *args], capture_output=True, text=True, timeout=60,
                           stdin=subprocess.DEVNULL, start_new_session=True)
        self.assertNotEqual(r.returncode, 0, args)
        self.assertEqual(r.stdout, "")
        self.assertTrue(r.stderr.startswith("tunelo-play: the PC speaker cannot sound: "), r.stderr)
        for words in says:
            self.assertIn(words, r.stderr)
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
        return r

    def test_this_machine(self):
        if no_speaker_here():
            self.cannot(["--speaker-check"],
                        ["no PC speaker input device", "not on a virtual console"])
            self.cannot(["--output", "speaker", "c"], ["no PC speaker input device"])
        else:
            r = run("--speaker-check")
            self.assertIn("the PC speaker can", r.stdout + r.stderr)

    def test_no_such_device(self):
        self.cannot(["--speaker-check", "--speaker-device", "/nonexistent/speaker"],
                    ["no such device /nonexistent/speaker"])

    def test_no_permission(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            stand_in = os.path.join(folder, "speaker")
            open(stand_in, "wb").close()
            # Root may write anything: the check then runs as nobody.
            runner = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
                      if os.geteuid() == 0 else [])
            os.chmod(stand_in, 0o000)
            self.cannot(["--speaker-check", "--speaker-device", stand_in],
                        [f"no permission to write {stand_in}", "no group may write it"], runner)
            if os.geteuid() == 0:
                os.chown(stand_in, 0, 0)
                os.chmod(stand_in, 0o660)
                self.cannot(["--speaker-check", "--speaker-device", stand_in],
                            [f"no permission to write {stand_in}", "the group root may",
                             "usermod -aG root"], runner)

    def test_no_permission_on_a_console(self):
        """A console the user may not write: advice for a console (its user alone may sound
        it), not for an input device (a udev rule, a group)."""
        if os.geteuid() != 0:
            self.skipTest("making a console's device node takes root")
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            runner = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            for name, (major, minor), mode in (("tty7", (4, 7), 0o600), ("tty2", (4, 2), 0o620),
                                               ("console", (5, 1), 0o600)):
                with self.subTest(device=name, mode=oct(mode)):
                    node = os.path.join(folder, name)
                    os.mknod(node, 0o600 | stat.S_IFCHR, os.makedev(major, minor))
                    os.chmod(node, mode)
                    r = self.cannot(["--speaker-check", "--speaker-device", node],
                                    [f"no permission to write {node} (a console)",
                                     "only for the user logged in on it"], runner)
                    for wrong in ("udev", "group input", "usermod"):
                        self.assertNotIn(wrong, r.stderr)

    def test_a_stand_in_can_sound(self):
        with tempfile.NamedTemporaryFile() as f:
            r = run("--speaker-check", "--speaker-device", f.name)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertEqual(r.stdout, f"tunelo-play: the PC speaker can sound through {f.name}\n")

    def test_the_piano_says_why_before_its_screen(self):
        r = subprocess.run([PIANO, "--output", "speaker", "--speaker-device", "/nonexistent/x"],
                           capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(r.stderr,
                         "tunelo: the PC speaker cannot sound: no such device /nonexistent/x\n")


class Usage(unittest.TestCase):
    def test_wrong_sound_options(self):
        cases = [
            (["--speaker", "paper", "c"], "--speaker takes ideal|cone|piezo, not 'paper'"),
            (["--speaker"], "--speaker needs a value"),
            (["--output", "card", "c"], "--output takes speaker, sound, speaker,sound, midi or midi,sound"),
            (["--output", "speaker,", "c"], "--output takes"),
            (["--output", "sound,sound", "c"], "--output takes"),
            (["--speaker-device", "/dev/null", "c"], "--speaker-device goes with"),
            (["--speaker=cone", "--events", "c"], "--speaker shapes the sound"),
            (["--output=speaker", "-o", "x.wav", "c"], "--output picks where"),
            (["--speaker-check", "c"], "--speaker-check goes alone"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(says, r.stderr)
        for args in (["tunelo", "--speaker", "paper"], ["tunelo", "--output", "card"],
                     ["tunelo", "--speaker-device", "/dev/null"]):
            r = subprocess.run([PIANO, *args[1:]], capture_output=True, text=True, timeout=60,
                               stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2, args)

    def test_a_model_renders(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("ideal", "cone", "piezo"):
                out = os.path.join(folder, name + ".wav")
                r = run("--speaker", name, "-o", out, "T255 L16 O0 C O6 B")
                self.assertEqual(r.returncode, 0, r.stderr)
            ideal = pathlib.Path(folder, "ideal.wav").read_bytes()
            self.assertNotEqual(ideal, pathlib.Path(folder, "cone.wav").read_bytes())
            self.assertNotEqual(ideal, pathlib.Path(folder, "piezo.wav").read_bytes())


if __name__ == "__main__":
    PLAY, PIANO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
