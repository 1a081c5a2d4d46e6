#!/usr/bin/python3
"""The real tunelo in tmux playing the notes of jack_midiseq through its MIDI port `in`, on
a dummy JACK server of the test's own, heard through SDL's disk driver or a PulseAudio
server of the test's own.

- Touch mode: the sequencer's loop of o2c, o2g and o3c (MIDI 60, 67, 72, half a second
  each with rests between) is heard at those pitches, each note as long as the sequencer
  holds it (its release ends it), the keys light, and with Rec. on the notes are recorded
  in FILE.
- The status line says MIDI is connected, and names a note outside octaves 0-6 (MIDI 20)
  once.
- A server that goes away is said on the status line; the piano goes on, and connects again
  when the server is back.
- MIDI out (--output midi,sound): a typed key held in touch mode goes out as its note on
  port out, and the note is let go when the piano ends, by Exit or by SIGTERM while the
  note sounds.

    e2e_midi_in.py PATH/TO/tunelo [disk|pulse]
"""

import os
import signal
import time

from harness.jack import RATE as JACK_RATE
from harness.jack import Jack, MidiDump, MidiSeq, run_in_private_jack_world
from harness.piano import (RATE, Checks, click, exit_piano, notes, pitch, piano_arguments,
                           read, run_script, start_piano, wait_lit)
from harness.pulse import pane_with_device

LOOP = 3 * JACK_RATE  # frames
HELD = JACK_RATE // 2
# (start frame, MIDI note, frames): o2c, o2g, o3c, and one below octave 0.
SEQUENCE = [(0, 60, HELD), (JACK_RATE, 67, HELD), (2 * JACK_RATE, 72, HELD),
            (2 * JACK_RATE + 3 * JACK_RATE // 4, 20, JACK_RATE // 8)]
PITCHES = {60: 261.6, 67: 392.0, 72: 523.3}


def status_line(tmux):
    return tmux.capture().text().split("\n")[-1]


def touch(tmux, np, binary, device, check):
    jack = Jack(tmux.tmp)
    seqs = []
    try:
        seq = MidiSeq(jack, "seq", LOOP, SEQUENCE)
        seqs.append(seq)
        song = tmux.path("song.txt")
        device.record()
        env = dict(device.env, **{k: jack.env[k] for k in ("JACK_DEFAULT_SERVER",
                                                            "JACK_NO_AUDIO_RESERVATION")})
        start_piano(tmux, binary, "--touch", "--midi-from", seq.port, song, env=env)
        tmux.wait_for(lambda: "MIDI" in status_line(tmux), "MIDI on the status line")
        check(seq.port in jack.connections("tunelo:in"), "seq:out is connected to tunelo:in")
        tmux.wait_for(lambda: "MIDI note 20 ignored" in status_line(tmux),
                      "the note outside octaves 0-6 on the status line", timeout=10.0)
        click(tmux, "Recordbutton")
        for key in ("Command1", "Command5", "Command8"):
            check(wait_lit(tmux, key, timeout=10.0) is not None, f"{key} lit by its MIDI note")

        def recorded():
            text = read(song) or ""
            return text if all(n in text for n in ("o2c", "o2g", "o3c")) else None
        text = tmux.wait_for(recorded, "the three notes recorded in FILE", timeout=15.0)
        print("FILE:", text.strip())

        def heard():
            found = notes(device.samples())
            return found if len(found) >= 6 else None
        found = tmux.wait_for(heard, "six notes heard", timeout=20.0)
        raw = device.samples()
        # The notes in the order the loop plays them, starting where it was at the start.
        for first, last in found[1:5]:
            hz = pitch(raw, first, last)
            near = min(PITCHES.values(), key=lambda p: abs(p - hz))
            check(abs(hz - near) / near < 0.01, f"a note at {hz:.1f} Hz, want one of {PITCHES}")
            seconds = (last - first) / RATE
            # Each as long as the sequencer held it: its release ended it.
            check(abs(seconds - HELD / JACK_RATE) < 0.1,
                  f"a note of {seconds:.3f} s, want {HELD / JACK_RATE:.3f} s")

        jack.stop()
        tmux.wait_for(lambda: "MIDI lost" in status_line(tmux), "the lost server said",
                      timeout=15.0)
        jack.start()
        seq.close()
        seq = MidiSeq(jack, "seq", LOOP, SEQUENCE)
        seqs.append(seq)
        tmux.wait_for(lambda: "MIDI" in status_line(tmux) and "lost" not in status_line(tmux),
                      "connected again", timeout=20.0)
        jack.wait_for_port("tunelo:in")
        jack.wait_for_connection("tunelo:in", seq.port)
        exit_piano(tmux, check)
    finally:
        for seq in seqs:
            seq.close()
        jack.close()


def out(tmux, binary, device, check, ending):
    with Jack(tmux.tmp) as jack, MidiDump(jack) as dump:
        env = dict(device.env, **{k: jack.env[k] for k in ("JACK_DEFAULT_SERVER",
                                                            "JACK_NO_AUDIO_RESERVATION")})
        start_piano(tmux, binary, "--touch", "--output", "midi,sound", "--midi-to", dump.port,
                    env=env)
        tmux.send("z")  # o2c, held: the note sounds until the next cut
        got = dump.wait_for(1)
        check([e[1:3] for e in got] == [(0x90, 60)], f"z goes out as note 60: {got}")
        if ending == "Exit":
            exit_piano(tmux, check)
        else:
            os.kill(tmux.pid(), signal.SIGTERM)
            check(tmux.wait_dead(timeout=20.0) == 128 + signal.SIGTERM, "status 128 + SIGTERM")
        got = dump.wait_for(2)
        check([e[1:3] for e in got] == [(0x90, 60), (0x80, 60)],
              f"the note let go at the end ({ending}): {got}")


def out_exit(tmux, np, binary, device, check):
    out(tmux, binary, device, check, "Exit")


def out_sigterm(tmux, np, binary, device, check):
    out(tmux, binary, device, check, "SIGTERM")


def main():
    binary, kind, np = piano_arguments(__doc__)
    check = Checks()
    for case in (touch, out_exit, out_sigterm):
        with pane_with_device("midi_" + case.__name__, kind) as (tmux, device):
            case(tmux, np, binary, device, check)
    return check.status()


if __name__ == "__main__":
    run_in_private_jack_world()
    run_script(main)
