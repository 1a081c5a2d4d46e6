"""A PulseAudio server of the test's own, and a recording of what leaves it.

Pulse starts a user daemon with its own XDG_RUNTIME_DIR and HOME in a temporary folder,
a 48 kHz mono null sink as its default sink, and ends it by its pid. Recorder reads the
sink's monitor with parec, stamping every block with time.monotonic() on arrival, so that
each recorded sample can be put on the monotonic clock (Recording.time): a sample cannot
arrive before it is made, so over the blocks around a moment the smallest (arrival -
samples so far / rate) is the offset of the sample clock. An idle null sink runs in
2-second blocks: start the recorder a couple of seconds before the sound.
"""

import os
import signal
import subprocess
import threading
import time

import numpy as np

RATE = 48000
LOUD = 1000  # |sample| above this is tone


class Pulse:
    """A PulseAudio daemon of our own with a 48 kHz mono null sink as default sink."""

    def __init__(self, tmp):
        self.run_dir, self.home = os.path.join(tmp, "run"), os.path.join(tmp, "home")
        os.makedirs(self.run_dir, mode=0o700)
        os.makedirs(self.home)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, HOME=self.home)
        for name in ("PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH", "PULSE_LATENCY_MSEC"):
            self.env.pop(name, None)
        self.socket = os.path.join(self.run_dir, "pulse", "native")
        self.pid = None
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        "--log-target=file:" + os.path.join(tmp, "pulse.log"), "--log-level=" + os.environ.get("TUNELO_PULSE_LOG", "info"),
                        "--load=module-native-protocol-unix auth-anonymous=1",
                        "--load=module-null-sink sink_name=nullsink rate=48000 channels=1"],
                       env=self.env, check=True, capture_output=True, timeout=20)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        with open(os.path.join(self.run_dir, "pulse", "pid")) as f:
            self.pid = int(f.read())
        subprocess.run(["pactl", "set-default-sink", "nullsink"], env=self.env, check=True,
                       capture_output=True)

    def close(self):
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
            for _ in range(100):
                os.kill(self.pid, 0)
                time.sleep(0.05)
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.pid = None


class Recorder:
    """parec on the null sink's monitor; every block stamped with its arrival time."""

    def __init__(self, env, latency_ms):
        self.proc = subprocess.Popen(
            ["parec", "-d", "nullsink.monitor", f"--latency-msec={latency_ms}", "--format=s16le",
             "--rate=48000", "--channels=1", "--raw"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.chunks, self.stamps, self.bytes = [], [], 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            block = os.read(fd, 65536)
            now = time.monotonic()
            if not block:
                return
            self.chunks.append(block)
            self.bytes += len(block)
            self.stamps.append((now, self.bytes // 2))

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(timeout=10)
        data = b"".join(self.chunks)
        samples = np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.int32)
        stamps = np.array(self.stamps, dtype=np.float64)
        return Recording(samples, stamps[:, 0], stamps[:, 1])


class Recording:
    def __init__(self, samples, arrivals, counts):
        self.samples = samples
        self.arrivals = arrivals
        self.offsets = arrivals - counts / RATE  # >= the sample clock's offset

    def offset(self, moment, window=2.0):
        """The sample clock's offset around a moment: the smallest over the blocks that
        arrived within window seconds of it (robust against late reads)."""
        near = np.abs(self.arrivals - moment) < window
        if not near.any():
            raise RuntimeError("no recorded block near a press")
        return float(self.offsets[near].min())

    def index(self, moment):
        return int(round((moment - self.offset(moment)) * RATE))

    def time(self, index, near):
        return index / RATE + self.offset(near)

    def first_loud(self, moment, before=0.1, after=0.8):
        """Index of the first loud sample in [moment - before, moment + after], or None."""
        lo = max(0, self.index(moment - before))
        hi = min(len(self.samples), self.index(moment + after))
        loud = np.flatnonzero(np.abs(self.samples[lo:hi]) > LOUD)
        return lo + int(loud[0]) if loud.size else None

    def reader_delay(self):
        """How late the reads typically arrived after the sample clock (ms)."""
        best = np.minimum.accumulate(self.offsets[::-1])[::-1]  # a lower bound from later blocks
        return float(np.median(self.offsets - best)) * 1000
