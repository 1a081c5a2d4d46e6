"""A PulseAudio server of the test's own, and a recording of what leaves it.

Pulse starts a user daemon with its own XDG_RUNTIME_DIR and HOME in a temporary folder,
a 48 kHz mono null sink as its default sink, and ends it by its pid. Recorder reads the
sink's monitor with parec, stamping every block with time.monotonic() on arrival, so that
each recorded sample can be put on the monotonic clock (Recording.time): a sample cannot
arrive before it is made, so over the blocks around a moment the smallest (arrival -
samples so far / rate) is the offset of the sample clock. An idle null sink runs in
2-second blocks: start the recorder a couple of seconds before the sound.

Device is the sound device of a test that runs a program with either sound path: a Pulse
of its own (recorded), or SDL's disk driver writing into the test's folder; both give
what was heard so far as samples.
"""

import contextlib
import os
import signal
import subprocess
import threading
import time

try:
    import numpy as np
except ImportError:  # needed once samples are read: as_samples() says so
    np = None

RATE = 48000
LOUD = 1000  # |sample| above this is tone


def as_samples(data):
    """S16LE bytes as an int32 array (a trailing odd byte dropped)."""
    if np is None:
        from harness.tmux import require_module
        require_module("numpy")
    return np.frombuffer(data[:len(data) // 2 * 2], dtype="<i2").astype(np.int32)


def _gone(pid):
    """The process has ended: no such process, or a zombie nobody has reaped yet."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class Pulse:
    """A PulseAudio daemon of our own with a 48 kHz mono null sink as default sink."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.run_dir, self.home = os.path.join(tmp, "run"), os.path.join(tmp, "home")
        os.makedirs(self.run_dir, mode=0o700)
        os.makedirs(self.home)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, HOME=self.home)
        for name in ("PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH", "PULSE_LATENCY_MSEC"):
            self.env.pop(name, None)
        self.socket = os.path.join(self.run_dir, "pulse", "native")
        self.pid = None
        self.start()

    def start(self):
        """Starts the daemon (again, after kill()) and waits until it answers."""
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        "--log-target=file:" + os.path.join(self.tmp, "pulse.log"),
                        "--log-level=" + os.environ.get("TUNELO_PULSE_LOG", "info"),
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

    def client_env(self):
        """What a program needs in its environment to play through this server."""
        return {"XDG_RUNTIME_DIR": self.run_dir, "HOME": self.home,
                "PULSE_SERVER": f"unix:{self.socket}", "SDL_AUDIODRIVER": "pulseaudio"}

    def kill(self):
        """Kills the daemon outright (SIGKILL) and waits until it is gone; its pid file,
        which a dead daemon leaves behind, goes too, so that start() can follow."""
        if self.pid is None:
            return
        pid, self.pid = self.pid, None
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 10
        while not _gone(pid):
            if time.monotonic() > deadline:
                raise AssertionError(f"the sound server (pid {pid}) outlives SIGKILL")
            time.sleep(0.02)
        try:
            os.remove(os.path.join(self.run_dir, "pulse", "pid"))
        except FileNotFoundError:
            pass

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

    def so_far(self):
        """The samples recorded until now, the recorder still running."""
        return as_samples(b"".join(list(self.chunks)))

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(timeout=10)
        samples = as_samples(b"".join(self.chunks))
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


class Device:
    """The sound device of a test: KIND "pulse", a Pulse of its own in FOLDER (started here),
    or "disk", SDL's disk driver writing into FOLDER/sound.raw; FOLDER may be a Tmux, for
    its folder. env is what the program needs in its environment; samples() what it has
    played so far."""

    # The server starts a stream that comes out of an underrun by rewriting what its sink
    # has not played, but what the sink handed its monitor meanwhile misses up to this much
    # of the first note's start (seconds): a note played from idle may be heard that short.
    IDLE_ONSET_LOSS = 0.010

    def __init__(self, kind, folder):
        from harness.tmux import require_tools
        folder = getattr(folder, "tmp", folder)
        self.kind, self.pulse, self.recorder = kind, None, None
        self.onset_loss = self.IDLE_ONSET_LOSS if kind == "pulse" else 0.0
        if kind == "pulse":
            require_tools("pulseaudio", "pactl", "parec")
            self.pulse = Pulse(folder)
            self.env = self.pulse.client_env()
        elif kind == "disk":
            self.sound = os.path.join(folder, "sound.raw")
            self.env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.sound}
        else:
            raise ValueError(f"no sound device {kind!r}: pulse or disk")

    def record(self, timeout=10.0):
        """Starts recording the server's sink (nothing to do for the disk driver), once it
        hands out blocks: the idle null sink gives its first after a while."""
        if not self.pulse:
            return
        self.recorder = Recorder(self.pulse.env, 5)
        deadline = time.monotonic() + timeout
        while self.recorder.bytes == 0:
            if time.monotonic() > deadline:
                raise AssertionError("the sink's monitor records nothing")
            time.sleep(0.05)

    def samples(self):
        """What was heard so far, 48 kHz mono, as int32 (the recording of the sink, or the
        disk driver's file; empty before either has anything)."""
        if self.pulse:
            if not self.recorder:
                raise AssertionError("Device.samples() without Device.record()")
            return self.recorder.so_far()
        try:
            with open(self.sound, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            data = b""
        return as_samples(data)

    def restart(self, while_down=None):
        """Kills the server outright, calls while_down() (if given), and starts the server
        again; the recording (if any) starts afresh on the new server, and samples() holds
        only what that heard."""
        recording = self.recorder is not None
        if self.recorder:
            self.recorder.stop()
            self.recorder = None
        self.pulse.kill()
        if while_down:
            while_down()
        self.pulse.start()
        if recording:
            self.record()

    def close(self):
        if self.recorder:
            self.recorder.stop()
            self.recorder = None
        if self.pulse:
            self.pulse.close()


@contextlib.contextmanager
def pane_with_device(name, kind):
    """A Tmux called NAME and a Device of KIND in its folder, both closed on the way out."""
    from harness.tmux import Tmux
    tmux, device = Tmux(name), None
    try:
        device = Device(kind, tmux.tmp)
        yield tmux, device
    finally:
        tmux.close()
        if device:
            device.close()
