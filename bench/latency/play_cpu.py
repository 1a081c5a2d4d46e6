#!/usr/bin/python3
"""CPU of tunelo-play and of the sound server while a tune plays, and how soon the first
note is heard, through a private PulseAudio server (as latency.py sets it up).

    play_cpu.py [--binary PATH/TO/tunelo-play] [--seconds N]

The tune is N seconds of quarter notes at tempo 120. CPU in % of one core, from
/proc/PID/stat over the whole run of tunelo-play; the first note's delay is the time
from the start of tunelo-play to the first loud sample on the sink's monitor (process
start and the sound server's connection included).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency import cpu_seconds  # noqa: E402
from harness.pulse import LOUD, RATE, Pulse, Recorder  # noqa: E402

import numpy as np  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default="build/release/app/tunelo-play")
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--pulse-latency-ms", help="PULSE_LATENCY_MSEC for tunelo-play")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    notes = max(1, int(args.seconds / 0.513))
    tmp = tempfile.mkdtemp(prefix="tunelo-playcpu-")
    pulse = recorder = None
    try:
        pulse = Pulse(tmp)
        recorder = Recorder(pulse.env, 1)
        time.sleep(2.5)
        env = dict(pulse.env, PULSE_SERVER="unix:" + pulse.socket, SDL_AUDIODRIVER="pulseaudio")
        if args.pulse_latency_ms:
            env["PULSE_LATENCY_MSEC"] = args.pulse_latency_ms
        server_before = cpu_seconds(pulse.pid)
        start = time.monotonic()
        proc = subprocess.Popen([binary, "t120 l4 o3 " + "c" * notes], env=env,
                                stderr=subprocess.DEVNULL)
        # The child's CPU is read just before it is reaped.
        used = 0.0
        while proc.poll() is None:
            try:
                used = cpu_seconds(proc.pid)
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.05)
        proc.wait()
        wall = time.monotonic() - start
        server = cpu_seconds(pulse.pid) - server_before
        time.sleep(0.5)
        rec = recorder.stop()
        recorder = None
        i = rec.first_loud(start, before=0.0, after=2.0)
        first = (rec.time(i, start) - start) * 1000 if i is not None else None
        print(f"tunelo-play {binary}: {notes} notes, {wall:.2f} s, status {proc.returncode}")
        print(f"  CPU, % of one core: tunelo-play {100 * used / wall:.2f}, "
              f"server {100 * server / wall:.2f}")
        print("  first note heard after start: " +
              (f"{first:.1f} ms" if first is not None else "never"))
    finally:
        if recorder:
            recorder.stop()
        if pulse:
            pulse.close()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
