#!/usr/bin/python3
"""Live MIDI through JACK, on a dummy server of the benchmark's own (48 kHz, period 128):

  out onset  tunelo-play --output midi playing a tune of 200 notes of mixed lengths, read
             back by jack-frames (tests/support; the server's frame clock): each note-on's
             and note-off's frame against its player tick's (from --events), in frames
             and µs;
  in         midi-sender (bench/devices) plays notes into the piano's port in (touch mode)
             through a private PulseAudio server: from the JACK period that carried the
             note to its first loud sample on the null sink (mapped onto the monotonic
             clock as latency.py does), after idle (5 s) and after 1.3 s; and, on JACK's
             timeline alone, from that period to the piano's note-on on port out
             (--output midi), in frames;
  cpu        tunelo-play --output midi against jack_midiseq looping the same notes, in % of
             one core, from /proc/PID/task/*/schedstat over the same window.

    jack_midi.py --play PATH/TO/tunelo-play --piano PATH/TO/tunelo --sender PATH/TO/midi-sender
                 --frames PATH/TO/jack-frames [--notes N] [--rounds N] [--cpu-seconds N]
                 [--rounds-cpu N] [--json FILE|-]
"""

import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "latency"))
from harness.jack import PERIOD, RATE, Jack, MidiDump, run_in_private_jack_world  # noqa: E402
from harness.pulse import Pulse, Recorder  # noqa: E402
from harness.tmux import make_terminfo  # noqa: E402
from play_cpu import cpu_seconds  # noqa: E402

TICK_FRAMES = 2048 * RATE / 1193180
SILENT = 18


def events_of(play, music, env):
    """(tick, kind, ticks, divisor) of every queue entry."""
    out = subprocess.run([play, "--events", music], env=env, capture_output=True, text=True,
                         check=True).stdout
    at, entries = 0, []
    for line in out.split("\n"):
        if line:
            kind, ticks, div = map(int, line.split())
            entries.append((at, kind, ticks, div))
            at += ticks
    return entries


def tune(notes):
    """A tune of `notes` notes: lengths 1-32 with dots, three articulations, rests."""
    lengths, names, parts = ["8", "16", "4", "8.", "32", "2", "12", "16."], "cdefgab", ["t240"]
    for i in range(notes):
        if i % 20 == 0:
            parts.append(["mn", "ml", "ms"][i // 20 % 3])
        if i % 13 == 12:
            parts.append("p32")
        parts.append(f"o{2 + i % 3}{names[i % 7]}{lengths[i % len(lengths)]}")
    return " ".join(parts)


def out_onsets(args, jack):
    music = tune(args.notes)
    want = []
    first = None
    for at, kind, ticks, div in events_of(args.play, music, jack.env):
        if kind == 1 and div != SILENT and ticks > 0:
            first = at if first is None else first
            want += [(at - first) * TICK_FRAMES, (at + ticks - first) * TICK_FRAMES]
    dump = MidiDump(jack, "onsets", reader=args.frames)
    try:
        subprocess.run([args.play, "--output", "midi", "--midi-to", dump.port, music],
                       env=jack.env, check=True, capture_output=True)
        got = [e[0] for e in dump.wait_for(len(want))]
    finally:
        dump.close()
    errors = np.array([g - got[0] - w for g, w in zip(got, want)])
    return {"notes": args.notes, "events": len(got),
            "max_abs_error_frames": round(float(np.abs(errors).max()), 3),
            "mean_error_frames": round(float(errors.mean()), 3),
            "max_abs_error_us": round(float(np.abs(errors).max()) / RATE * 1e6, 1),
            "within_one_frame": int((np.abs(errors) <= 1).sum())}


class Sender:
    """midi-sender as client "sender": a note into the graph at the next period, and when."""

    def __init__(self, binary, jack):
        self.proc = subprocess.Popen([binary, "sender"], env=jack.env, text=True,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        assert self.proc.stdout.readline().strip() == "ready"
        self.port = "sender:out"

    def send(self, what, note):
        self.proc.stdin.write(f"{what} {note}\n")
        self.proc.stdin.flush()
        return float(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class PianoPane:
    def __init__(self, binary, tmp, env, args):
        self.socket = f"tunelo-midi-bench-{os.getpid()}"
        terminfo = make_terminfo(os.path.join(tmp, "terminfo"))
        words = ["env", f"TERMINFO={terminfo}", "TERM=xterm-256color", "LANG=C.UTF-8",
                 *(f"{k}={v}" for k, v in env.items()), binary, *args]
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                  "exec " + shlex.join(words) + " 2>" + shlex.quote(os.path.join(tmp, "err")))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True,
                              text=True).stdout

    def wait_screen(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while text not in self.tmux("capture-pane", "-p", "-t", "t"):
            if time.monotonic() > deadline:
                raise RuntimeError("the piano did not show " + text)
            time.sleep(0.05)

    def close(self):
        self.tmux("kill-server")


def notes_in(sender, count, idle):
    """count notes of 0.4 s, each `idle` s after the one before ended; their send times."""
    stamps = []
    for _ in range(count):
        time.sleep(idle)
        stamps.append(sender.send("on", 60))
        time.sleep(0.4)
        sender.send("off", 60)
    return stamps


def summary_ms(values):
    v = np.array(values) * 1000
    return {"count": len(values), "median_ms": round(float(np.median(v)), 2),
            "min_ms": round(float(v.min()), 2), "max_ms": round(float(v.max()), 2)}


def midi_in_to_sound(args, jack, tmp):
    pulse = Pulse(os.path.join(tmp, "pulse-home"))
    recorder = piano = sender = None
    try:
        recorder = Recorder(pulse.env, 1)
        time.sleep(2.5)  # an idle null sink runs in 2-second blocks
        sender = Sender(args.sender, jack)
        env = {"XDG_RUNTIME_DIR": pulse.run_dir, "HOME": pulse.home,
               "PULSE_SERVER": f"unix:{pulse.socket}", "SDL_AUDIODRIVER": "pulseaudio",
               "JACK_DEFAULT_SERVER": jack.name, "JACK_NO_AUDIO_RESERVATION": "1"}
        piano = PianoPane(args.piano, tmp, env, ["--touch", "--midi-from", sender.port])
        piano.wait_screen("MIDI")
        time.sleep(1.0)
        idle = notes_in(sender, args.rounds, 5.0)
        repeat = notes_in(sender, args.rounds, 1.3)
        time.sleep(0.5)
        rec = recorder.stop()
        recorder = None

        def latencies(stamps):
            out = []
            for t in stamps:
                i = rec.first_loud(t)
                if i is not None:
                    out.append(rec.time(i, t) - t)
            return out
        return {"after_idle_5s": summary_ms(latencies(idle)),
                "after_1_3s": summary_ms(latencies(repeat)),
                "reader_delay_ms": round(rec.reader_delay(), 2)}
    finally:
        if sender:
            sender.close()
        if piano:
            piano.close()
        if recorder:
            recorder.stop()
        pulse.close()


def midi_in_to_midi_out(args, jack, tmp):
    sender = Sender(args.sender, jack)
    dump = MidiDump(jack, "loop")
    piano = None
    try:
        subprocess.run(["jack_connect", sender.port, dump.port], env=jack.env, check=True)
        env = {"SDL_AUDIODRIVER": "dummy", "JACK_DEFAULT_SERVER": jack.name,
               "JACK_NO_AUDIO_RESERVATION": "1"}
        piano = PianoPane(args.piano, tmp, env, ["--touch", "--midi-from", sender.port,
                                                 "--output", "midi", "--midi-to", dump.port])
        piano.wait_screen("MIDI")
        time.sleep(1.0)
        notes_in(sender, args.rounds, 0.5)
        events = dump.wait_for(4 * args.rounds)
    finally:
        if piano:
            piano.close()
        dump.close()
        sender.close()
    sent = [f for f, s, n, v in events if s == 0x90 and v == 64]
    played = [f for f, s, n, v in events if s == 0x90 and v == 100]
    frames = [p - s for s, p in zip(sent, played)]
    return {"count": len(frames), "median_frames": statistics.median(frames),
            "min_frames": min(frames), "max_frames": max(frames),
            "median_ms": round(statistics.median(frames) / RATE * 1000, 2)}


def cpu(args, jack, tmp):
    """tunelo-play --output midi against jack_midiseq looping the same notes."""
    seconds = args.cpu_seconds
    music = "t120 l8 " + " ".join(["o2 cdefgab o3 c"] * int(seconds * 2 + 4))
    notes = []
    for at, kind, ticks, div in events_of(args.play, music, jack.env):
        if kind == 1 and div != SILENT:
            notes.append((round(at * TICK_FRAMES), 60, round(ticks * TICK_FRAMES)))
    loop = notes[-1][0] + notes[-1][2] + 1
    seq_args = ["jack_midiseq", "seq", str(loop)]
    for start, note, length in notes:
        seq_args += [str(start), str(note), str(length)]

    def measure(argv):
        proc = subprocess.Popen(argv, env=jack.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        a, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        b, t1 = cpu_seconds(proc.pid), time.monotonic()
        proc.terminate()
        proc.wait(timeout=20)
        return (b - a) / (t1 - t0) * 100

    play, seq = [], []
    for _ in range(args.rounds_cpu):
        play.append(measure([args.play, "--output", "midi", music]))
        seq.append(measure(seq_args))
    return {"seconds": seconds, "rounds": args.rounds_cpu,
            "tunelo_play_percent": round(statistics.median(play), 3),
            "jack_midiseq_percent": round(statistics.median(seq), 3),
            "ratio": round(statistics.median(play) / statistics.median(seq), 2)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--play", required=True)
    parser.add_argument("--piano", required=True)
    parser.add_argument("--sender", required=True)
    parser.add_argument("--frames", required=True, help="tests/support's jack-frames")
    parser.add_argument("--notes", type=int, default=200)
    parser.add_argument("--cpu-seconds", type=float, default=10.0)
    parser.add_argument("--rounds", type=int, default=10, help="notes for each MIDI in case")
    parser.add_argument("--rounds-cpu", type=int, default=3)
    parser.add_argument("--json")
    args = parser.parse_args()
    result = {"rate": RATE, "period": PERIOD}
    with tempfile.TemporaryDirectory() as tmp, Jack(tmp) as jack:
        result["out_onsets"] = out_onsets(args, jack)
        result["in_to_midi_out"] = midi_in_to_midi_out(args, jack, tmp)
        result["in_to_sound"] = midi_in_to_sound(args, jack, tmp)
        result["cpu"] = cpu(args, jack, tmp)
    text = json.dumps(result, indent=2)
    if args.json and args.json != "-":
        with open(args.json, "w") as f:
            f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    run_in_private_jack_world()
    main()
