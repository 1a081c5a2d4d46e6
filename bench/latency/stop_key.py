#!/usr/bin/python3
"""How soon Esc and Space stop a playback, heard through a private PulseAudio server: the
time from the key's write to the end of the sound, on a pseudo-terminal this script
drives (no multiplexer between) and in tmux.

    stop_key.py --binary PATH/TO/tunelo [--rounds N] [--where pty,tmux,...]

Where: pty (no multiplexer), tmux (keys put into the pane by send-keys, which no
escape-time holds back), tmux-client (keys typed into a tmux client on a pseudo-terminal,
at tmux's default escape-time), tmux-client:MS (escape-time set to MS).

The piano plays FILE (long legato notes, no gaps) with Play-Rec. (Alt+P); a second in,
the key goes out, stamped with time.monotonic() just before its write; the sink's monitor
is recorded with every block stamped on arrival (tests/harness/pulse.py), and the end of
the sound is the start of the first 50 ms of silence after the key.
"""

import argparse
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests"))
from harness.pulse import LOUD, RATE, Pulse, Recorder  # noqa: E402
from harness.tmux import make_terminfo  # noqa: E402

TUNE = "T120ML" + "L1o2cL1o2dL1o2eL1o2fL1o2g" * 4 + "\n"
SILENCE = RATE // 20  # 50 ms


class OnPty:
    """The piano on a pseudo-terminal of 80x25 whose output is read and dropped."""

    def __init__(self, binary, song, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen([binary, song], stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        os.close(slave)
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while os.read(self.master, 65536):
                pass
        except OSError:
            pass

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        os.close(self.master)


class InTmux:
    """The piano in a tmux server of its own, keys written through a control-mode client."""

    def __init__(self, binary, song, env, tmp):
        self.socket = f"tunelo-stop-{os.getpid()}"
        terminfo = make_terminfo(os.path.join(tmp, "terminfo"))
        words = ["env", f"TERMINFO={terminfo}"] + [f"{k}={v}" for k, v in env.items()
                                                   if k not in os.environ or
                                                   os.environ[k] != v] + [binary, song]
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", "80", "-y", "25", "-s", "t", " ".join(words)], check=True)
        self.control = subprocess.Popen(["tmux", "-L", self.socket, "-C", "attach", "-t", "t"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, bufsize=0)
        threading.Thread(target=lambda: [None for _ in iter(
            lambda: self.control.stdout.read(65536), b"")], daemon=True).start()
        self.control.stdin.write(b"refresh-client -f no-output\n")

    def send(self, data):
        hex_bytes = " ".join(f"{b:02x}" for b in data)
        self.control.stdin.write(f"send-keys -t t -H {hex_bytes}\n".encode())

    def close(self):
        try:
            self.control.stdin.close()
            self.control.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.control.kill()
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class ThroughTmuxClient(InTmux):
    """The piano in tmux, keys typed into a tmux client on a pseudo-terminal, as a user
    types them: tmux's escape-time (ESCAPE_TIME ms, its default when empty) holds a lone
    Esc back."""

    def __init__(self, binary, song, env, tmp, escape_time):
        super().__init__(binary, song, env, tmp)
        if escape_time:
            subprocess.run(["tmux", "-L", self.socket, "set", "-sg", "escape-time", escape_time],
                           check=True)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.client = subprocess.Popen(["tmux", "-L", self.socket, "attach", "-t", "t"],
                                       stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                       env=dict(os.environ, TERM="xterm-256color"),
                                       start_new_session=True)
        os.close(slave)
        threading.Thread(target=OnPty._drain, args=(self,), daemon=True).start()

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        super().close()
        self.client.wait()
        os.close(self.master)


def sound_end(rec, stamp):
    """Seconds from stamp to the start of the first 50 ms of silence after it."""
    start = rec.index(stamp)
    loud = np.abs(rec.samples[start:start + 2 * RATE]) > LOUD
    indices = np.flatnonzero(loud)
    if indices.size == 0:
        return 0.0
    gaps = np.diff(np.concatenate((indices, [loud.size + SILENCE])))
    last = indices[np.flatnonzero(gaps > SILENCE)[0]]
    return rec.time(start + int(last), stamp) - stamp


def measure(binary, where, rounds, tmp, pulse):
    song = os.path.join(tmp, f"song-{where}.txt")
    with open(song, "w") as f:
        f.write(TUNE)
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
               **pulse.client_env())
    recorder = Recorder(pulse.env, 1)
    time.sleep(2.5)  # the monitor settles into short blocks
    if where == "pty":
        piano = OnPty(binary, song, env)
    elif where == "tmux":
        piano = InTmux(binary, song, env, tmp)
    else:  # tmux-client or tmux-client:ESCAPE_TIME
        piano = ThroughTmuxClient(binary, song, env, tmp, where.partition(":")[2])
    stamps = {"Esc": [], "Space": []}
    try:
        time.sleep(1.5)
        for i in range(rounds):
            for name, key in (("Esc", b"\x1b"), ("Space", b" ")):
                piano.send(b"\x1bp")  # Alt+P: Play-Rec.
                time.sleep(1.0 + 0.037 * (i % 7))
                stamps[name].append(time.monotonic())
                piano.send(key)
                time.sleep(1.2)
    finally:
        piano.close()
        rec = recorder.stop()
    return {name: [sound_end(rec, s) * 1000 for s in values] for name, values in stamps.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--where", default="pty,tmux")
    args = parser.parse_args()
    for tool in ("pulseaudio", "pactl", "parec", "tmux", "infocmp", "tic"):
        if shutil.which(tool) is None:
            sys.exit(f"missing tool: {tool}")
    tmp = tempfile.mkdtemp(prefix="tunelo-stop-")
    pulse = Pulse(tmp)
    try:
        for where in args.where.split(","):
            figures = measure(os.path.abspath(args.binary), where, args.rounds, tmp, pulse)
            for name, values in figures.items():
                v = np.array(values)
                print(f"{where:5} {name:5} key to silence: median {np.median(v):6.1f} ms, "
                      f"min {v.min():6.1f}, max {v.max():6.1f} ({len(v)} stops)")
    finally:
        pulse.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
