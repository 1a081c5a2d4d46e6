#!/usr/bin/python3
"""What playing and idling cost, beside their anchors, in one run on a private PulseAudio
server (as latency.py sets it up):

  tunelo-play   a tune of N seconds, beside pacat --latency-msec=250 playing the same
                tune's WAV (tunelo-play's buffer is 250 ms);
  Play-Rec.     the piano playing a loaded composition of N seconds, beside
                pacat --latency-msec=80 playing its WAV (the piano's buffer is 80 ms);
  idle piano    the sound server with a piano that played a note and has been idle past
                its cork/drop delay, beside the server with no client.

    play_cpu.py [--play PATH/TO/tunelo-play] [--piano PATH/TO/tunelo] [--seconds N]
                [--rounds N] [--before-play PATH] [--before-piano PATH]

The cases alternate, round after round, so that a machine growing busier weighs on all
alike; each figure is the median over the rounds, in % of one core, from /proc/PID/stat:
each program while it plays (from a second after its start, or 0.3 s after the click on
Play-Rec., to half a second before the music ends), the server over the same window; the
sum of the threads' run time (/proc/PID/task/*/schedstat, in nanoseconds).
--before-play and --before-piano add another build to the
same run, for a before and after.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency import Piano, sleep_until  # noqa: E402
from harness.pulse import Pulse  # noqa: E402

PIANO_TEMPO_TICKS = 157 + 22  # a quarter note at the piano's tempo 200, tone and gap
TICK = 2048 / 1193180
IDLE_AFTER_NOTE_S = 1.5       # past the piano's drop delay (0.5 s) and the note itself


def cpu_seconds(pid):
    """Run time of a process's threads so far, to the nanosecond (the clock ticks of
    /proc/PID/stat are too coarse for an idle server)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that has just ended
    return total / 1e9


def cpu_of_run(argv, env, server_pid, seconds):
    """(program %, server %) while a program plays `seconds` of music: from a second after
    its start (its start-up and connection left out) to half a second before the end."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sleep_until(start + 1.0)
    begin = time.monotonic()
    before = cpu_seconds(proc.pid), cpu_seconds(server_pid)
    sleep_until(start + seconds - 0.5)
    wall = time.monotonic() - begin
    used = cpu_seconds(proc.pid) - before[0], cpu_seconds(server_pid) - before[1]
    if proc.wait() != 0:
        raise SystemExit(f"{argv[0]}: status {proc.returncode}")
    return 100 * used[0] / wall, 100 * used[1] / wall


class Case:
    def __init__(self, name):
        self.name = name
        self.program, self.server = [], []

    def add(self, program, server):
        self.program.append(program)
        self.server.append(server)


def piano_play(binary, song, tmp, pulse, seconds):
    """The piano plays its loaded composition: (piano %, server %) over the playback."""
    piano = Piano(binary, tmp, pulse, [song])
    try:
        piano.wait_screen("Record")
        time.sleep(1.0)
        start = piano.click("Playbutton")
        begin = start + 0.3
        sleep_until(begin)
        before = cpu_seconds(piano.pid), cpu_seconds(pulse.pid)
        end = begin + seconds - 0.6
        sleep_until(end)
        wall = time.monotonic() - begin
        used = cpu_seconds(piano.pid) - before[0], cpu_seconds(pulse.pid) - before[1]
        sleep_until(start + seconds + 0.5)
    finally:
        piano.click("Exitbutton")
        time.sleep(0.3)
        piano.close()
    return 100 * used[0] / wall, 100 * used[1] / wall


def server_idle(pulse, seconds):
    begin = time.monotonic()
    before = cpu_seconds(pulse.pid)
    time.sleep(seconds)
    return 100 * (cpu_seconds(pulse.pid) - before) / (time.monotonic() - begin)


def piano_idle(binary, tmp, pulse, seconds):
    """The server (and the piano) while a piano that played one note idles."""
    piano = Piano(binary, tmp, pulse)
    try:
        piano.wait_screen("Record")
        time.sleep(0.5)
        press = piano.press("Command1")
        sleep_until(press + IDLE_AFTER_NOTE_S)
        begin = time.monotonic()
        before = cpu_seconds(piano.pid), cpu_seconds(pulse.pid)
        time.sleep(seconds)
        wall = time.monotonic() - begin
        used = cpu_seconds(piano.pid) - before[0], cpu_seconds(pulse.pid) - before[1]
    finally:
        piano.click("Exitbutton")
        time.sleep(0.3)
        piano.close()
    return 100 * used[0] / wall, 100 * used[1] / wall


def print_group(title, cases, anchor):
    print(f"  {title}")
    print(f"    {'':40}{'program %':>10}{'server %':>10}{'x anchor':>10}")
    base = statistics.median(anchor.program) if anchor.program else None
    for case in cases:
        program = statistics.median(case.program)
        server = statistics.median(case.server)
        ratio = f"{program / base:10.2f}" if base and case is not anchor else f"{'':10}"
        print(f"    {case.name:40}{program:10.3f}{server:10.3f}{ratio}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--play", default="build/release/app/tunelo-play")
    parser.add_argument("--piano", default="build/release/app/tunelo")
    parser.add_argument("--before-play")
    parser.add_argument("--before-piano")
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    args = parser.parse_args()
    for tool in ("pulseaudio", "pactl", "pacat", "tmux"):
        if shutil.which(tool) is None:
            sys.exit(f"missing tool: {tool}")
    plays = [("tunelo-play", os.path.abspath(args.play))]
    pianos = [("piano Play-Rec.", os.path.abspath(args.piano))]
    if args.before_play:
        plays.append(("tunelo-play before", os.path.abspath(args.before_play)))
    if args.before_piano:
        pianos.append(("piano Play-Rec. before", os.path.abspath(args.before_piano)))

    tmp = tempfile.mkdtemp(prefix="tunelo-playcpu-")
    pulse = None
    try:
        # The tune for tunelo-play (tempo 120) and the composition for the piano (its
        # tempo 200), each with its WAV for pacat.
        tune_notes = max(3, int(args.seconds / 0.5))
        tune = "t120 l4 o3 " + "c" * tune_notes
        tune_seconds = tune_notes * 0.5
        tune_wav = os.path.join(tmp, "tune.wav")
        subprocess.run([plays[0][1], "-o", tune_wav, tune], check=True)
        song = os.path.join(tmp, "song.txt")
        notes = max(1, int(args.seconds / (PIANO_TEMPO_TICKS * TICK)))
        with open(song, "w") as f:
            f.write("L4o2cL4o2eL4o2g" * (notes // 3 + 1) + "\n")
        song_seconds = (notes // 3 + 1) * 3 * PIANO_TEMPO_TICKS * TICK
        song_wav = os.path.join(tmp, "song.wav")
        subprocess.run([plays[0][1], "-o", song_wav, "t200", open(song).read().strip()],
                       check=True)

        pulse = Pulse(tmp)
        time.sleep(1.0)
        env = dict(pulse.env, PULSE_SERVER="unix:" + pulse.socket, SDL_AUDIODRIVER="pulseaudio")
        play_cases = [Case("pacat --latency-msec=250 (anchor)")] + [Case(n) for n, _ in plays]
        piano_cases = [Case("pacat --latency-msec=80 (anchor)")] + [Case(n) for n, _ in pianos]
        idle_cases = [Case("no client (anchor)")] + \
            [Case(n.replace("Play-Rec.", "idle")) for n, _ in pianos]
        load_before = os.getloadavg()[0]
        for _ in range(args.rounds):
            pacat = ["pacat", "--file-format=wav"]
            play_cases[0].add(*cpu_of_run(pacat + ["--latency-msec=250", tune_wav], env,
                                          pulse.pid, tune_seconds))
            for case, (_, binary) in zip(play_cases[1:], plays):
                case.add(*cpu_of_run([binary, tune], env, pulse.pid, tune_seconds))
            piano_cases[0].add(*cpu_of_run(pacat + ["--latency-msec=80", song_wav], env,
                                           pulse.pid, song_seconds))
            for case, (_, binary) in zip(piano_cases[1:], pianos):
                case.add(*piano_play(binary, song, tmp, pulse, song_seconds))
            time.sleep(1.0)
            idle_cases[0].add(0.0, server_idle(pulse, args.idle_seconds))
            for case, (_, binary) in zip(idle_cases[1:], pianos):
                case.add(*piano_idle(binary, tmp, pulse, args.idle_seconds))
        print(f"CPU, % of one core, median of {args.rounds} rounds, cases alternating "
              f"({len(os.sched_getaffinity(0))} CPUs; load average {load_before:.2f} "
              f"before, {os.getloadavg()[0]:.2f} after)")
        print_group(f"a tune of {tune_seconds:.1f} s through tunelo-play, while it plays",
                    play_cases, play_cases[0])
        print_group(f"the piano's Play-Rec. of {song_seconds:.1f} s, during the playback",
                    piano_cases, piano_cases[0])
        print("  the sound server with an idle piano, "
              f"{IDLE_AFTER_NOTE_S} s after its note, for {args.idle_seconds:.0f} s")
        print(f"    {'':40}{'piano %':>10}{'server %':>10}{'- anchor':>10}")
        base = statistics.median(idle_cases[0].server)
        for case in idle_cases:
            server = statistics.median(case.server)
            extra = f"{server - base:10.3f}" if case is not idle_cases[0] else f"{'':10}"
            print(f"    {case.name:40}{statistics.median(case.program):10.3f}"
                  f"{server:10.3f}{extra}")
    finally:
        if pulse:
            pulse.close()
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
