#!/usr/bin/python3
"""The real tunelo in tmux with a composition file, with the PulseAudio stream or SDL's
disk driver: Ctrl+Z undoes the last note (and does not suspend the program), Ctrl+Y redoes
it, Backspace (as 0x7F and as 0x08) takes off the last note, and an undone Clear-Rec. brings
the notes back; each shows in FILE.

    e2e_undo.py DEVICE PATH/TO/tunelo      DEVICE: pulse or disk
"""

import sys

from e2e_composition_file import wait_for_file
from e2e_signals import Device, start, stopped
from harness.piano import CONTROLS, capture, click, read
from harness.tmux import Tmux, run_cases

CONTROLS.setdefault("Clearbutton", (2, 63, 3, 13))
CTRL_Z, CTRL_Y, DEL, BS = "\x1a", "\x19", "\x7f", "\x08"
# A loaded machine with a sound server starting may take a while for a save.
SAVED_WITHIN = 10.0


def undo_redo(device_kind, binary):
    tmux = Tmux(f"undo-{device_kind}")
    device = None
    try:
        device = Device(device_kind, tmux)
        song = tmux.path("song.txt")
        pid = start(tmux, binary, song, device)

        def expect(keys, text):
            if keys in CONTROLS:
                click(tmux, keys)
            else:
                tmux.send(keys)
            wait_for_file(tmux, song, text, SAVED_WITHIN)

        click(tmux, "Recordbutton")
        tmux.wait_for(lambda: "ON" in capture(tmux).text(), "the recording indicator ON")
        expect("Command1", "L4o2c\n")
        expect("Command5", "L4o2cL4o2g\n")
        expect(CTRL_Z, "L4o2c\n")
        assert not stopped(pid), "Ctrl+Z suspended the program"
        expect(CTRL_Y, "L4o2cL4o2g\n")
        expect(DEL, "L4o2c\n")
        expect("Command8", "L4o2cL4o3c\n")
        expect(BS, "L4o2c\n")
        expect("Command5", "L4o2cL4o2g\n")
        expect("Clearbutton", "")
        expect(CTRL_Z, "L4o2cL4o2g\n")
        expect(CTRL_Y, "")
        expect(CTRL_Z, "L4o2cL4o2g\n")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 0, f"exit status {status}"
        assert read(song) == "L4o2cL4o2g\n", f"FILE holds {read(song)!r}"
        errors = read(tmux.path("err"))
        assert errors == "", f"standard error: {errors!r}"
    finally:
        tmux.close()
        if device:
            device.close()


CASES = {kind: (lambda k: lambda binary: undo_redo(k, binary))(kind) for kind in ("pulse", "disk")}

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
