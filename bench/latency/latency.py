#!/usr/bin/python3
"""Latency, dropouts and CPU of the real piano, heard through a private PulseAudio server.

    latency.py --binary PATH/TO/tunelo [--quick] [--silence N] [--repeat N]
               [--sustained N] [--load N] [--json FILE|-] [--before PATH [--rounds N]]

--server pipewire runs the benchmark on a PipeWire of its own (pipewire_server.py) at
--quantum samples instead of a PulseAudio daemon; --bare adds, 2.7 s after each note after
silence, a note from idle on a bare stream beside it in the same recording: pacat with a
--bare-latency-ms buffer, left to run dry, is given 100 ms of tone at once.

--before runs another build of the piano in the same run, each round the one after the
other (--rounds of them), for a before and after.

The piano runs in its own tmux server and sends its sound to a null sink of its own
PulseAudio daemon (own XDG_RUNTIME_DIR and HOME in a temporary folder). The sink's
monitor is read by parec with a 1 ms fragment; every block read is stamped with
time.monotonic() on arrival, which maps each recorded sample onto the monotonic clock:
a sample cannot arrive before it is made, so over the blocks around a moment the
smallest (arrival - samples so far / rate) is the offset of the sample clock.

A press is a mouse press report on Command1 written into the pane through a tmux
control-mode client (no process start between the stamp and the write); its latency
is the mapped time of the first loud sample after it minus the time stamped just
before the write. Cases:
  silence  a note at least 5 s after the previous one has ended (the sound device has
           closed itself in between);
  repeat   a note 1.3 s after the previous press (the device is open and idle).
Sustained playback, with --load N busy loops running: Record, N key clicks paced 5 ms
faster than the notes last (tempo 120, 262 ticks of tone and 37 of gap each),
Stop, Play-Rec (tempo 200: 157 and 22). Every silence that is not a gap of the
expected length, and every note that is too short, counts as a dropout.
CPU, in % of one core, of the piano and of the server, from /proc/PID/stat: before
the first note (no device yet), idle right after a note (0.6-2.0 s after the press),
idle long after a note (4-5.5 s after the press, the device closed), while playing.
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests"))
from harness.pulse import LOUD, RATE, Pulse, Recorder  # noqa: E402
from harness.tmux import make_terminfo  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pipewire_server import TOOLS as PIPEWIRE_TOOLS, PipeWire  # noqa: E402

TICK = 2048 / 1193180          # seconds
QUIET_RUN = RATE // 1000       # a stretch of 1 ms below LOUD is silence, not a transition

# Cells (1-based column, row) of the middle of the controls, from M1's description:
# the window's inside begins at screen row 3 (border and menu bar) and column 1.
def _centre(top, left, height, width):
    return 1 + left + width // 2 + 1, 3 + top + height // 2 + 1


CELLS = {
    "Command1": _centre(9, 0, 7, 5),
    "Command5": _centre(9, 16, 7, 5),
    "Command8": _centre(9, 28, 7, 5),
    "Command19": _centre(9, 72, 7, 5),
    "Recordbutton": _centre(2, 2, 3, 13),
    "Stopbutton": _centre(2, 16, 3, 13),
    "Playbutton": _centre(2, 30, 3, 13),
    "Exitbutton": _centre(16, 64, 3, 12),
}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def realtime_threads(pid):
    """How many of a process's threads run under SCHED_FIFO or SCHED_RR."""
    count = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as f:
            policy = int(f.read().rsplit(")", 1)[1].split()[38])
        count += policy in (1, 2)
    return count


class CpuMeter:
    """CPU seconds of some processes summed over several windows of wall time."""

    def __init__(self, pids):
        self.pids = pids
        self.used = {name: 0.0 for name in pids}
        self.wall = 0.0
        self._start = None

    def begin(self):
        self._start = (time.monotonic(), {n: cpu_seconds(p) for n, p in self.pids.items()})

    def end(self):
        start, before = self._start
        self.wall += time.monotonic() - start
        for n, p in self.pids.items():
            self.used[n] += cpu_seconds(p) - before[n]
        self._start = None

    def percent(self):
        return {n: (100 * u / self.wall if self.wall else None) for n, u in self.used.items()}


def notes(samples):
    """Sounding stretches as (first, last) indices: a note ends at 1 ms of silence."""
    loud = np.flatnonzero(np.abs(samples) > LOUD)
    if loud.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(loud) > QUIET_RUN)
    starts = np.concatenate(([loud[0]], loud[breaks + 1]))
    ends = np.concatenate((loud[breaks], [loud[-1]]))
    return list(zip(starts.tolist(), ends.tolist()))


class Piano:
    """The piano in tmux; presses written through a control-mode client."""

    def __init__(self, binary, tmp, pulse, args=()):
        self.socket = f"tunelo-latency-{os.getpid()}"
        terminfo = make_terminfo(os.path.join(tmp, "terminfo"))
        errors = os.path.join(tmp, "piano.err")
        words = ["env", f"TERMINFO={terminfo}", "TERM=xterm-256color", "LANG=C.UTF-8",
                 "LC_ALL=C.UTF-8", f"XDG_RUNTIME_DIR={pulse.run_dir}", f"HOME={pulse.home}",
                 f"PULSE_SERVER=unix:{pulse.socket}", "SDL_AUDIODRIVER=pulseaudio", binary,
                 *args]
        command = "exec " + shlex.join(words) + " 2>" + shlex.quote(errors)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                  command)
        self.pid = int(self.tmux("display", "-p", "-t", "t", "#{pane_pid}").strip())
        self.control = subprocess.Popen(["tmux", "-L", self.socket, "-C", "attach", "-t", "t"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, bufsize=0)
        self._drain = threading.Thread(target=self._read_control, daemon=True)
        self._drain.start()
        self._write("refresh-client -f no-output\n")

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True).stdout

    def _read_control(self):
        while self.control.stdout.read(65536):
            pass

    def _write(self, line):
        self.control.stdin.write(line.encode())

    @staticmethod
    def _report(name, press):
        x, y = CELLS[name]
        text = f"\x1b[<0;{x};{y}{'M' if press else 'm'}"
        return "send-keys -t t -H " + " ".join(f"{ord(c):02x}" for c in text) + "\n"

    def press(self, name):
        """Press and release; returns the time stamped just before the press went out."""
        lines = self._report(name, True) + self._report(name, False)
        stamp = time.monotonic()
        self._write(lines)
        return stamp

    def click(self, name):
        """A button's click: its handler runs on the release."""
        self._write(self._report(name, True))
        time.sleep(0.02)
        lines = self._report(name, False)
        stamp = time.monotonic()
        self._write(lines)
        return stamp

    def wait_screen(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while text not in self.tmux("capture-pane", "-p", "-t", "t"):
            if time.monotonic() > deadline:
                raise RuntimeError("the piano did not show its window")
            time.sleep(0.05)

    def close(self):
        try:
            if self.control.poll() is None:
                self.control.stdin.close()
                self.control.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.control.kill()
            self.control.wait()
        self.tmux("kill-server", check=False)


class Load:
    """N busy loops, ended by their pids."""

    def __init__(self, n):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(n)]

    def close(self):
        for p in self.procs:
            p.send_signal(signal.SIGTERM)
        for p in self.procs:
            p.wait()
        self.procs = []


class BareStream:
    """The anchor of a note from idle: pacat playing what it is given on a stream of its
    own, which runs dry between notes; a note is 100 ms of square wave written at once."""

    def __init__(self, server, latency_ms):
        env = dict(server.env, PULSE_SERVER="unix:" + server.socket)
        self.proc = subprocess.Popen(
            ["pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
             f"--latency-msec={latency_ms}", "-d", "nullsink"],
            env=env, stdin=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        period = RATE // 440
        wave = np.where(np.arange(RATE // 10) % period < period // 2, 8000, -8000)
        self.tone = wave.astype("<i2").tobytes()

    def note(self):
        stamp = time.monotonic()
        self.proc.stdin.write(self.tone)
        return stamp

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def sleep_until(moment):
    while True:
        left = moment - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(left, 0.05))


def summary(values):
    if not values:
        return {"count": 0, "median_ms": None, "min_ms": None, "max_ms": None}
    v = np.array(values) * 1000
    return {"count": len(values), "median_ms": round(float(np.median(v)), 2),
            "min_ms": round(float(v.min()), 2), "max_ms": round(float(v.max()), 2),
            "all_ms": [round(float(x), 2) for x in v]}


def sustained_check(rec, start, end, want_notes, tone, gap, gap_slack, what):
    """Notes between two moments compared with what must be heard: each note `tone`
    ticks, each gap `gap` ticks (up to gap_slack more)."""
    lo, hi = max(0, rec.index(start)), min(len(rec.samples), rec.index(end))
    found = notes(rec.samples[lo:hi])
    problems, holes, late = [], 0, 0
    for i, (a, b) in enumerate(found):
        length = (b - a + 1) / RATE / TICK
        at = (a + lo) / RATE + rec.offset(start) - start
        if i + 1 < len(found):
            silence = (found[i + 1][0] - b - 1) / RATE / TICK
            if silence <= gap - 1.5:
                holes += 1
                problems.append(f"{what}: {silence:.1f} ticks of silence {length:.1f} ticks "
                                f"into a stretch of tone at {at:.3f} s")
            elif silence >= gap + gap_slack:
                late += 1
                problems.append(f"{what}: a gap of {silence:.1f} ticks at {at + length * TICK:.3f}"
                                f" s, want {gap}")
    heard = sum(b - a + 1 for a, b in found) / RATE / TICK
    lost_ms = max(0.0, (want_notes * tone - heard) * TICK * 1000)
    return {"notes": len(found), "expected_notes": want_notes, "dropouts": holes + late,
            "silences_inside_tone": holes, "gaps_too_long": late,
            "tone_lost_ms": round(lost_ms, 1), "problems": problems}


def run(args, binary):
    binary = os.path.abspath(binary)
    server_tools = PIPEWIRE_TOOLS if args.server == "pipewire" else ("pulseaudio",)
    for tool in ("tmux", "pactl", "parec", "pacat", "infocmp", "tic", *server_tools):
        if shutil.which(tool) is None:
            sys.exit(f"missing tool: {tool}")
    tmp = tempfile.mkdtemp(prefix="tunelo-latency-")
    pulse = recorder = piano = load = bare = None
    result = {"binary": binary, "load": args.load, "cpus": len(os.sched_getaffinity(0)),
              "monitor_ms": args.monitor_ms}
    try:
        pulse = PipeWire(tmp, args.quantum) if args.server == "pipewire" else Pulse(tmp)
        recorder = Recorder(pulse.env, args.monitor_ms)
        if args.bare:
            bare = BareStream(pulse, args.bare_latency_ms)
        time.sleep(2.5)  # the monitor settles into short blocks
        piano = Piano(binary, tmp, pulse)
        piano.wait_screen("Record")
        time.sleep(1.0)
        pids = {"piano": piano.pid, "server": pulse.pid}
        result["server_realtime_threads"] = realtime_threads(pulse.pid)

        cpu_before = CpuMeter(pids)
        cpu_before.begin()
        time.sleep(args.idle_seconds)
        cpu_before.end()

        # Notes after a long silence; the windows after each give the idle figures.
        cpu_after, cpu_long = CpuMeter(pids), CpuMeter(pids)
        silence_presses, bare_notes = [], []
        for _ in range(args.silence):
            press = piano.press("Command1")
            silence_presses.append(press)
            sleep_until(press + 0.6)
            cpu_after.begin()
            sleep_until(press + 2.0)
            cpu_after.end()
            if bare:
                sleep_until(press + 2.7)
                bare_notes.append(bare.note())
            sleep_until(press + 4.0)
            cpu_long.begin()
            sleep_until(press + 5.6)
            cpu_long.end()

        # Notes 1.3 s apart: one to open the device, then the measured ones.
        repeat_presses = []
        first = piano.press("Command1")
        for i in range(args.repeat):
            sleep_until(first + 1.3 * (i + 1))
            repeat_presses.append(piano.press("Command1"))
        sleep_until(repeat_presses[-1] + 1.0 if repeat_presses else first + 1.0)

        # Sustained playback under load.
        load = Load(args.load)
        time.sleep(0.5)
        cpu_play = CpuMeter(pids)
        piano.click("Recordbutton")
        time.sleep(0.3)
        keys = ["Command1", "Command5", "Command8", "Command19"]
        note_seconds = (262 + 37) * TICK
        # Each click ahead of its note by 5 ms more than the one before: they queue, and
        # after 200 the piano holds about two (within its bound on waiting mouse input).
        pace = note_seconds - 0.005
        cpu_play.begin()
        clicks_start = time.monotonic()
        for i in range(args.sustained):
            sleep_until(clicks_start + pace * i)
            piano.press(keys[i % len(keys)])
        sleep_until(clicks_start + note_seconds * args.sustained + 0.2)
        cpu_play.end()
        clicks_end = time.monotonic()
        time.sleep(0.3)
        piano.click("Stopbutton")
        time.sleep(0.3)
        cpu_play.begin()
        play_start = piano.click("Playbutton")
        sleep_until(play_start + (157 + 22) * TICK * args.sustained + 0.3)
        cpu_play.end()
        play_end = time.monotonic()
        load.close()
        load = None
        time.sleep(0.5)

        piano.click("Exitbutton")
        time.sleep(0.5)
        rec = recorder.stop()
        recorder = None
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            rec.samples.astype("<i2").tofile(os.path.join(args.keep, "monitor.raw"))
            np.savetxt(os.path.join(args.keep, "presses.txt"),
                       [rec.index(p) for p in silence_presses + repeat_presses], fmt="%d")
            shutil.copy(os.path.join(tmp, "pulse.log"), args.keep)

        def latencies(presses):
            out = []
            for p in presses:
                i = rec.first_loud(p)
                if i is not None:
                    out.append(rec.time(i, p) - p)
            return out

        silence = latencies(silence_presses)
        result["silence"] = summary(silence[1:])
        result["silence"]["first_note_of_the_run_ms"] = \
            round(silence[0] * 1000, 2) if silence else None
        result["repeat"] = summary(latencies(repeat_presses))
        if bare:
            result["bare_stream"] = summary(latencies(bare_notes)[1:])
        result["sustained_clicks"] = sustained_check(
            rec, clicks_start - 0.05, clicks_end, args.sustained, 262, 37, 4.5,
            "clicks at tempo 120")
        result["sustained_playback"] = sustained_check(
            rec, play_start, play_end, args.sustained, 157, 22, 1.5, "Play-Rec at tempo 200")
        result["cpu_percent"] = {
            "before_first_note": cpu_before.percent(),
            "idle_right_after_note": cpu_after.percent(),
            "idle_long_after_note": cpu_long.percent(),
            "playing_under_load": cpu_play.percent(),
        }
        result["recording"] = {"seconds": round(len(rec.samples) / RATE, 1),
                               "median_read_delay_ms": round(rec.reader_delay(), 2),
                               "clock_drift_ms": round(1000 * (
                                   rec.offset(rec.arrivals[-1] - 2.5) -
                                   rec.offset(rec.arrivals[0] + 2.5)), 2)}
    finally:
        if load:
            load.close()
        if bare:
            bare.close()
        if piano:
            piano.close()
        if recorder:
            recorder.stop()
        if pulse:
            pulse.close()
        shutil.rmtree(tmp, ignore_errors=True)
    return result


def print_table(r, args):
    print(f"latency of {r['binary']} on {args.server}" +
          (f" at quantum {args.quantum}" if args.server == "pipewire" else ""))
    print(f"  conditions: {args.silence} notes after silence, {args.repeat} notes 1.3 s apart, "
          f"{args.sustained} sustained notes under {r['load']} busy loops ({r['cpus']} CPUs)")
    print(f"  {'case':34} {'n':>3} {'median':>8} {'min':>8} {'max':>8}")
    for key, label in (("silence", "first note after >= 5 s silence"),
                       ("repeat", "note 1.3 s after the previous"),
                       ("bare_stream", "bare stream: note from idle")):
        if key not in r:
            continue
        s = r[key]
        if s["count"]:
            print(f"  {label:34} {s['count']:3} {s['median_ms']:7.1f}ms {s['min_ms']:7.1f}ms "
                  f"{s['max_ms']:7.1f}ms")
        else:
            print(f"  {label:34}   0 (no note heard)")
    first = r["silence"].get("first_note_of_the_run_ms")
    if first is not None:
        print(f"  very first note of the run (device opened the first time): {first:.1f} ms")
    for key in ("sustained_clicks", "sustained_playback"):
        s = r[key]
        print(f"  {key.replace('_', ' ')}: {s['notes']}/{s['expected_notes']} notes, "
              f"{s['dropouts']} dropouts ({s['silences_inside_tone']} silences inside a note, "
              f"{s['gaps_too_long']} gaps too long), {s['tone_lost_ms']} ms of tone missing")
        for p in s["problems"][:4]:
            print(f"    {p}")
    print(f"  {'CPU, % of one core':34} {'piano':>8} {'server':>8}")
    for key, c in r["cpu_percent"].items():
        print(f"  {key.replace('_', ' '):34} {c['piano']:8.2f} {c['server']:8.2f}")
    rec = r["recording"]
    print(f"  recording: {rec['seconds']} s, reads typically {rec['median_read_delay_ms']} ms "
          f"late, clock drift over the run {rec['clock_drift_ms']} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default="build/release/app/tunelo")
    parser.add_argument("--quick", action="store_true", help="fewer notes of each case")
    parser.add_argument("--silence", type=int, help="notes after silence (default 12)")
    parser.add_argument("--repeat", type=int, help="notes 1.3 s apart (default 15)")
    parser.add_argument("--sustained", type=int, help="notes of sustained playback (default 40)")
    parser.add_argument("--load", type=int, default=len(os.sched_getaffinity(0)),
                        help="busy loops during the sustained playback (default: one a CPU "
                        "it may run on)")
    parser.add_argument("--monitor-ms", type=int,
                        help="fragment of the monitor recording, ms (default 1; 5 on PipeWire,"
                        " whose monitor at 1 ms drifts from the clock and drops blocks)")
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the recording (monitor.raw) and the server's log there")
    parser.add_argument("--idle-seconds", type=float, default=3.0)
    parser.add_argument("--json", metavar="FILE", help="also write the figures as JSON ('-': stdout)")
    parser.add_argument("--server", choices=("pulseaudio", "pipewire"), default="pulseaudio")
    parser.add_argument("--quantum", type=int, default=256, help="PipeWire's quantum (samples)")
    parser.add_argument("--bare", action="store_true",
                        help="a bare stream's note from idle beside the piano's")
    parser.add_argument("--bare-latency-ms", type=int, default=10)
    parser.add_argument("--before", metavar="PATH", help="another build, run in turn with it")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each build (default 1)")
    args = parser.parse_args()
    if args.monitor_ms is None:
        args.monitor_ms = 5 if args.server == "pipewire" else 1
    quick = args.quick
    args.silence = args.silence if args.silence is not None else (4 if quick else 12)
    args.repeat = args.repeat if args.repeat is not None else (6 if quick else 15)
    args.sustained = args.sustained if args.sustained is not None else (12 if quick else 40)
    args.silence = max(args.silence, 2)
    binaries = [args.binary] + ([args.before] if args.before else [])
    for binary in binaries:
        if not os.access(binary, os.X_OK):
            sys.exit(f"not an executable: {binary}")
    results = []
    for _ in range(args.rounds):
        for binary in binaries:
            result = run(args, binary)
            result["counts"] = {"silence": args.silence, "repeat": args.repeat,
                                "sustained": args.sustained}
            result["load_average"] = round(os.getloadavg()[0], 2)
            results.append(result)
            if args.json != "-":
                print_table(result, args)
                print(f"  machine load average after the run: {result['load_average']}")
    if args.json == "-":
        json.dump(results if len(results) > 1 else results[0], sys.stdout, indent=1)
        print()
    elif args.json:
        with open(args.json, "w") as f:
            json.dump(results if len(results) > 1 else results[0], f, indent=1)
    heard = all(r["silence"]["count"] and r["repeat"]["count"] for r in results)
    return 0 if heard else 1


if __name__ == "__main__":
    sys.exit(main())
