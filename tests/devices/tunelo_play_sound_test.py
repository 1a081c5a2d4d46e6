#!/usr/bin/python3
"""tunelo-play with sound, end to end: the real binary renders a short tune into a WAV file,
plays it through SDL's disk driver, with no device at all, and through a PulseAudio null
sink that this script starts (and stops) itself. Each recording is measured: the pitch of
every note, its length and the step from one note to the next.

usage: tunelo_play_sound_test.py wav|disk|nodevice|pulse|pulse_lost PATH/TO/tunelo-play
Exit status 0 passed, 1 failed, 77 skipped (a tool missing; with CI=true that fails).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
try:
    import numpy as np
except ImportError:  # Debian's python3-numpy
    if os.environ.get("CI") == "true":
        print("FAILED: missing: python3-numpy")
        sys.exit(1)
    print("skipped, missing: python3-numpy")
    sys.exit(SKIP)

CLOCK = 1193180  # timer clocks a second
TICK = 2048  # clocks a tick
AMPLITUDE = 8192  # the voice's level
OCTAVE_SIX = [4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902]

# Four PlayMusic calls after the tempo: at tempo 200 an eighth note in normal articulation
# sounds 78 ticks and rests 10 (d = 60 units: 52 + 7).
TUNE = ["t200", "l8o2c", "e", "g", "o3cp8o6b"]
NOTES = [(0, 2), (4, 2), (7, 2), (0, 3), (11, 6)]  # semitone, octave
SOUND_TICKS = 78
STEP_TICKS = [88, 88, 88, 88 + 90]  # onset to onset; the rest P8 is 90 ticks


def divisor(semitone, octave):
    shift, value = 6 - octave, OCTAVE_SIX[semitone]
    f = value if shift == 0 else (value >> shift) + ((value >> (shift - 1)) & 1)
    return CLOCK // f


class Failed(Exception):
    pass


def check(ok, message):
    if not ok:
        raise Failed(message)


def segments(x):
    """Sounding stretches as (onset, offset, begin, end): onset and offset interpolated at
    half the amplitude, a silence being 16 samples or more below a quarter of it."""
    a = np.abs(x.astype(float))
    loud = np.flatnonzero(a >= AMPLITUDE / 2)
    if loud.size == 0:
        return []
    quiet = a < AMPLITUDE / 4
    result, start = [], loud[0]
    for prev, cur in zip(loud[:-1], loud[1:]):
        if cur - prev > 16 and quiet[prev + 1:cur].sum() >= 16:
            result.append((start, prev + 1))
            start = cur
    result.append((start, loud[-1] + 1))
    out = []
    half = AMPLITUDE / 2
    for b, e in result:
        onset = float(b)
        if b > 0 and a[b] > a[b - 1]:
            onset -= (a[b] - half) / (a[b] - a[b - 1])
        offset = float(e)
        if e < len(a) and a[e - 1] > a[e]:
            offset = (e - 1) + (a[e - 1] - half) / (a[e - 1] - a[e])
        out.append((onset, offset, b, e))
    return out


def pitch(x, begin, end, rate):
    """Rising zero crossings with hysteresis, interpolated between samples."""
    x = x[begin:end].astype(float)
    armed, times = False, []
    for i in range(1, len(x)):
        if x[i] < -AMPLITUDE / 4:
            armed = True
        if armed and x[i - 1] <= 0 < x[i]:
            times.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
            armed = False
    if len(times) < 2:
        return 0.0
    return (len(times) - 1) * rate / (times[-1] - times[0])


def measure(x, rate, what):
    """Checks the tune in samples x at `rate`."""
    found = segments(x)
    check(len(found) == len(NOTES), f"{what}: {len(found)} notes heard, {len(NOTES)} played")
    samples = lambda ticks: ticks * TICK * rate / CLOCK
    for k, ((onset, offset, b, e), note) in enumerate(zip(found, NOTES)):
        length = offset - onset
        check(abs(length - samples(SOUND_TICKS)) <= 1.0,
              f"{what}: note {k} lasts {length:.2f} samples, not {samples(SOUND_TICKS):.2f}")
        if k > 0:
            step = onset - found[k - 1][0]
            want = samples(STEP_TICKS[k - 1])
            check(abs(step - want) <= 1.0,
                  f"{what}: note {k} starts {step:.2f} samples after the one before, not {want:.2f}")
        d = divisor(*note)
        want = CLOCK / d
        margin = int(1.5 * rate / want) + 40
        got = pitch(x, b + margin, e - margin, rate)
        check(abs(got - want) <= want * 0.001,
              f"{what}: note {k} (divisor {d}) sounds {got:.2f} Hz, not {want:.2f}")
    print(f"{what}: {len(found)} notes at pitch, lengths and steps within a sample")


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        if os.environ.get("CI") == "true":
            raise Failed("missing: " + " ".join(missing))
        print("skipped, missing: " + " ".join(missing))
        sys.exit(SKIP)


def run(binary, args, env, timeout=30):
    return subprocess.run([binary] + args, env=env, capture_output=True, text=True,
                          timeout=timeout)


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"data")  # recorders may leave the sizes unfinished: take the rest
    check(at >= 0, f"{path}: no data chunk")
    with wave.open(path) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
    check(channels == 1 and width == 2, f"{path}: {channels} channels of {width} bytes")
    x = np.frombuffer(data[at + 8:at + 8 + (len(data) - at - 8) // 2 * 2], dtype="<i2")
    return x, rate


def test_wav(binary, tmp):
    env = dict(os.environ)
    for rate in (48000, 44100):
        out = os.path.join(tmp, f"tune-{rate}.wav")
        r = run(binary, ["-o", out, "--rate", str(rate)] + TUNE, env)
        check(r.returncode == 0 and r.stderr == "", f"-o: status {r.returncode}, {r.stderr!r}")
        x, got_rate = read_wav(out)
        check(got_rate == rate, f"-o: rate {got_rate} in the header, not {rate}")
        measure(x, rate, f"-o at {rate} Hz")
    # Whole or not at all: a malformed string leaves the existing file as it was.
    out = os.path.join(tmp, "tune-48000.wav")
    before = open(out, "rb").read()
    r = run(binary, ["-o", out, "l8o2c", "o2x"], env)
    check(r.returncode == 255, f"-o with a bad string: status {r.returncode}")
    check(open(out, "rb").read() == before, "-o with a bad string changed the file")
    check(sorted(os.listdir(tmp)) == ["tune-44100.wav", "tune-48000.wav"],
          f"-o left files behind: {os.listdir(tmp)}")


def test_disk(binary, tmp):
    raw = os.path.join(tmp, "device.raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    env.pop("SDL_DISKAUDIODELAY", None)  # paced, close to real time
    start = time.monotonic()
    r = run(binary, TUNE, env)
    took = time.monotonic() - start
    check(r.returncode == 0, f"disk: status {r.returncode}, {r.stderr!r}")
    check(r.stderr == "", f"disk: the driver's chatter reached standard error: {r.stderr!r}")
    x = np.fromfile(raw, dtype="<i2")  # the device's format: 48 kHz mono S16, as asked
    measure(x, 48000, "disk driver")
    tune = (sum(STEP_TICKS) + SOUND_TICKS + 10) * TICK / CLOCK
    check(took >= 0.8 * tune, f"disk: done in {took:.2f} s, the tune lasts {tune:.2f} s")


def test_nodevice(binary, tmp):
    env = dict(os.environ, SDL_AUDIODRIVER="no-such-driver")
    start = time.monotonic()
    r = run(binary, TUNE, env)
    took = time.monotonic() - start
    check(r.returncode == 0, f"no device: status {r.returncode}, {r.stderr!r}")
    lines = r.stderr.splitlines()
    check(len(lines) == 1 and lines[0].startswith("tunelo-play: "),
          f"no device: standard error should hold one line, got {r.stderr!r}")
    tune = (sum(STEP_TICKS) + SOUND_TICKS + 10) * TICK / CLOCK
    check(0.9 * tune <= took <= tune + 1.0,
          f"no device: took {took:.2f} s, the tune lasts {tune:.2f} s")
    print(f"no device: silent real time, {took:.2f} s for {tune:.2f} s; {lines[0]}")


def test_pulse(binary, tmp):
    need("pulseaudio", "parec", "pactl")
    from harness.pulse import Device
    device = Device("pulse", tmp)
    try:
        device.record()
        time.sleep(2)  # the idle null sink's 2-second blocks give way to short ones
        r = run(binary, TUNE, dict(device.pulse.env, SDL_AUDIODRIVER="pulseaudio"))
        check(r.returncode == 0 and r.stderr == "", f"pulse: status {r.returncode}, {r.stderr!r}")
        time.sleep(0.5)
        measure(device.samples(), 48000, "PulseAudio null sink")
    finally:
        device.close()


def test_pulse_lost(binary, tmp):
    """A server killed in the middle of the tune: tunelo-play plays on silently, says so on
    standard error and ends with status 1."""
    need("pulseaudio", "pactl")
    from harness.pulse import Pulse
    pulse = Pulse(tmp)
    try:
        tune = ["t120", "l4cdefgab"]  # 3.5 s
        proc = subprocess.Popen([binary] + tune, env=dict(pulse.env, SDL_AUDIODRIVER="pulseaudio"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        start = time.monotonic()
        until = start + 20
        while True:  # until the server plays the stream
            inputs = subprocess.run(["pactl", "list", "sink-inputs"], env=pulse.env,
                                    capture_output=True, text=True).stdout
            if "Corked: no" in inputs:
                break
            check(time.monotonic() < until and proc.poll() is None,
                  f"pulse lost: the stream never played: {inputs!r}")
            time.sleep(0.02)
        pulse.kill()
        try:
            _, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise Failed("pulse lost: tunelo-play did not end")
        took = time.monotonic() - start
        check(proc.returncode == 1, f"pulse lost: status {proc.returncode}, {err!r}")
        lines = err.splitlines()
        check(len(lines) == 1 and lines[0].startswith("tunelo-play: sound: "),
              f"pulse lost: standard error should say the sound went, got {err!r}")
        check(took >= 0.9 * 3.5, f"pulse lost: ended after {took:.2f} s of a 3.5 s tune")
        print(f"pulse lost: {took:.2f} s, {lines[0]}")
    finally:
        pulse.close()


def main():
    # Run by hand, the script finds the shared test code beside it as ctest gives it.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    mode, binary = sys.argv[1], os.path.abspath(sys.argv[2])
    tests = {"wav": test_wav, "disk": test_disk, "nodevice": test_nodevice, "pulse": test_pulse,
             "pulse_lost": test_pulse_lost}
    tmp = tempfile.mkdtemp(prefix="tunelo-sound-")
    try:
        tests[mode](binary, tmp)
    except Failed as e:
        print("FAILED: " + str(e))
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
