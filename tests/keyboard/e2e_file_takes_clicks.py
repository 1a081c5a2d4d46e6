#!/usr/bin/python3
"""The real tunelo in tmux on a hand-written FILE that ends in a five-digit number, after
which the music language takes nothing: Alt+R and x record a note, and FILE then holds the
number shortened and the note, as music that loads (tunelo-play --events, and the piano
started on it again); Play-Rec. plays it as tunelo-play does, the status line says "saved",
and Exit-Piano ends with status 0. With SDL's disk driver and a PulseAudio server of the
test's own.

    e2e_file_takes_clicks.py CASE PATH/TO/tunelo      CASE: TEXT_DEVICE, e.g. note_pulse
"""

import os
import subprocess
import sys

from e2e_composition_file import check_heard, sounding_events, wait_for_file, wait_for_status
from harness.piano import click, read, start_piano, wait_for_notes
from harness.pulse import pane_with_device
from harness.tmux import Tmux, run_cases

# FILE as written by hand, and as saved once x has been recorded.
TEXTS = {
    "note": ("T200 O2 C00004\n", "T200O2 C4L4o2d\n"),
    "length": ("L00004\n", "T200L4L4o2d\n"),
    "rest": ("T150 P00004\n", "T150P4L4o2d\n"),
    "blanks": ("T200 O2 C0 0 0 0 4\n", "T200O2 C4L4o2d\n"),
    "wrapped": ("O3 C65540\n", "T200O3 C4L4o2d\n"),
}


def takes_a_click(text, device_kind, binary):
    written, saved = TEXTS[text]
    player = os.path.join(os.path.dirname(binary), "tunelo-play")
    with pane_with_device(f"takes-{text}-{device_kind}", device_kind) as (tmux, device):
        song = tmux.path("song.txt")
        with open(song, "w") as f:
            f.write(written)
        device.record()
        errors = start_piano(tmux, binary, song, env=device.env)
        wait_for_status(tmux, ".../song.txt saved")
        tmux.send("\x1br")  # Alt+R: Record
        wait_for_status(tmux, "Rec ON")
        tmux.send("x")
        wait_for_file(tmux, song, saved)
        wait_for_status(tmux, "Rec ON\u2502.../song.txt saved")
        loads = subprocess.run([player, "--events", saved.rstrip("\n")], capture_output=True,
                               text=True, timeout=60)
        assert loads.returncode == 0, f"tunelo-play on {saved!r}: {loads.stderr}"
        wait_for_notes(tmux, device.samples, 1)  # x's note
        click(tmux, "Playbutton")
        events = [e for e in sounding_events(binary, song) if e[1] != 18]  # rests left out
        raw, found = wait_for_notes(tmux, device.samples, 1 + len(events))
        check_heard(raw, found[1:], events, device.onset_loss)
        print(f"FILE {read(song)!r}, status line {tmux.capture().text().splitlines()[-1]!r}")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 0, f"exit status {status}; standard error {read(errors)!r}"
        assert read(errors) == "", f"standard error: {read(errors)!r}"
        assert read(song) == saved, f"FILE holds {read(song)!r}"

        # The piano takes FILE as it now is.
        again = Tmux(f"takes-{text}-{device_kind}-again")
        try:
            errors = start_piano(again, binary, song, env=device.env)
            wait_for_status(again, ".../song.txt saved")
            click(again, "Exitbutton")
            assert again.wait_dead() == 0, f"standard error {read(errors)!r}"
        finally:
            again.close()
        assert read(song) == saved, f"FILE holds {read(song)!r}"


CASES = {f"{text}_{device}": (lambda t, d: lambda binary: takes_a_click(t, d, binary))(text, device)
         for text in TEXTS for device in ("pulse", "disk")}

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
