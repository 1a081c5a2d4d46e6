#!/usr/bin/python3
"""Every note a musician plays is kept: the real tunelo in tmux with a composition file,
with the PulseAudio stream or SDL's disk driver, keys typed at a hand's pace, and FILE
read back once it holds what was played (however long the notes take to sound).

    e2e_every_note.py CASE DEVICE PATH/TO/tunelo      DEVICE: pulse or disk

Cases:
  tune      the 16-key tune ccvbbvcxzzxccxxz typed a key every 400 ms, ahead of its
            513 ms notes (repeated notes among them): all 16 in order, and all heard;
  quick     15 keys 130 ms apart, far ahead of the sound: all 15 in order, all heard;
  restrike  touch mode, c struck twice 200, 350 and 500 ms apart: 2 notes each time;
  held      touch mode, c held 1.5 s (repeats 33 ms apart after a 500 ms delay): 1 note;
  rest      - between two keys: a rest between their notes;
  stall     the piano stopped (SIGSTOP) 0.7 s while c, 580 ms, c are typed: 2 notes, in
            step mode and in touch mode.
"""

import os
import signal
import subprocess
import sys
import threading
import time

from e2e_composition_file import wait_for_file
from e2e_signals import Device, start
from harness.piano import read, recording_on, wait_for_notes
from harness.tmux import Tmux, run_cases

# The piano's letters and the notes they record (at the start: octave 0, Normal).
NOTES = {"z": "o2c", "x": "o2d", "c": "o2e", "v": "o2f", "b": "o2g"}
TEMPO = "T200"
# The notes of a tune typed ahead take their time: 16 notes of 513 ms, and a loaded machine.
PLAYED_WITHIN = 60.0


class Typist:
    """Keys written into the pane through a tmux control-mode client, so that no process
    starts between a key's moment and its write: the pace is the hand's."""

    def __init__(self, tmux):
        self.control = subprocess.Popen(["tmux", "-L", tmux.socket, "-C", "attach", "-t", "t"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, bufsize=0)
        self.drain = threading.Thread(target=self._read, daemon=True)
        self.drain.start()
        self.control.stdin.write(b"refresh-client -f no-output\n")

    def _read(self):
        while self.control.stdout.read(65536):
            pass

    def key(self, text):
        hex_bytes = " ".join(f"{b:02x}" for b in text.encode())
        self.control.stdin.write(f"send-keys -t t -H {hex_bytes}\n".encode())

    def keys_at(self, keys, moments):
        """Each key written at its moment (seconds from now)."""
        begin = time.monotonic()
        for key, moment in zip(keys, moments):
            while time.monotonic() < begin + moment:
                time.sleep(min(0.002, max(0.0, begin + moment - time.monotonic())))
            self.key(key)

    def close(self):
        try:
            self.control.stdin.close()
            self.control.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.control.kill()
            self.control.wait()


def recorded(*parts):
    return TEMPO + "".join(parts) + "\n"


def notes_of(keys):
    return ["L4" + NOTES[k] for k in keys]


def run(name, device_kind, binary, play, *args, under_shell=False):
    """The piano on FILE with a recording on; play(tmux, typist, device, song, pid)."""
    tmux = Tmux(f"{name}-{device_kind}")
    device = typist = None
    try:
        device = Device(device_kind, tmux)
        device.record()
        song = tmux.path("song.txt")
        with open(song, "w") as f:
            f.write(TEMPO + "\n")
        pid = start(tmux, binary, song, device, under_shell=under_shell) if not args else None
        if args:
            from harness.piano import start_piano, piano_pid
            start_piano(tmux, binary, *args, song, env=device.env, under_shell=under_shell)
            pid = piano_pid(tmux) if under_shell else tmux.pid()
        typist = Typist(tmux)
        recording_on(tmux)
        play(tmux, typist, device, song, pid)
        errors = read(tmux.path("err"))
        assert errors in ("", None), f"standard error: {errors!r}"
    finally:
        if typist:
            typist.close()
        tmux.close()
        if device:
            device.close()


def typed_ahead(keys, interval):
    def play(tmux, typist, device, song, pid):
        typist.keys_at(keys, [i * interval for i in range(len(keys))])
        wait_for_file(tmux, song, recorded(*notes_of(keys)), PLAYED_WITHIN)
        wait_for_notes(tmux, device.samples, len(keys), timeout=PLAYED_WITHIN)
    return play


def restrike(tmux, typist, device, song, pid):
    played = []
    for gap in (0.2, 0.35, 0.5):
        typist.keys_at("cc", [0, gap])
        played += notes_of("cc")
        wait_for_file(tmux, song, recorded(*played), 10.0)
        # Let go before the next pair: no repeat came, the key counts as held 0.7 s.
        time.sleep(1.0)
    # No third note came late for any pair: the next key follows the six.
    typist.key("z")
    wait_for_file(tmux, song, recorded(*played, *notes_of("z")), 10.0)


def held(tmux, typist, device, song, pid):
    moments = [0.0] + [0.5 + 0.033 * i for i in range(int(1.0 / 0.033) + 1)]
    typist.keys_at("c" * len(moments), moments)
    time.sleep(1.0)  # the repeats have stopped and the key is let go
    typist.key("z")
    wait_for_file(tmux, song, recorded(*notes_of("cz")), 10.0)


def rest(tmux, typist, device, song, pid):
    typist.keys_at("z-x", [0, 0.6, 1.2])
    wait_for_file(tmux, song, recorded("L4o2c", "P4", "L4o2d"), 20.0)


def stall(tmux, typist, device, song, pid):
    os.kill(pid, signal.SIGSTOP)
    try:
        typist.keys_at("cc", [0.05, 0.63])
        time.sleep(0.07)  # the stall lasts 0.7 s
    finally:
        os.kill(pid, signal.SIGCONT)
    wait_for_file(tmux, song, recorded(*notes_of("cc")), 20.0)


def case(name, play, *args, under_shell=False):
    return lambda kind, binary: run(name, kind, binary, play, *args, under_shell=under_shell)


CASES = {
    "tune": case("tune", typed_ahead("ccvbbvcxzzxccxxz", 0.4)),
    "quick": case("quick", typed_ahead("zxcvbzxcvbzxcvb", 0.13)),
    "restrike": case("restrike", restrike, "--touch"),
    "held": case("held", held, "--touch"),
    "rest": case("rest", rest),
    # tmux lets no process of its own stay stopped: the piano runs under the pane's shell.
    "stall": case("stall", stall, under_shell=True),
    "stall_touch": case("stall", stall, "--touch", under_shell=True),
}

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
