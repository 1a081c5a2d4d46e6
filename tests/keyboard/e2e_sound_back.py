#!/usr/bin/python3
"""The real tunelo in tmux, heard through a PulseAudio server of the test's own that is
killed and started again: a key sounds; the server is killed; a key pressed while no
server runs takes its time, silently; the server starts again, and the next key is heard
on it.

    e2e_sound_back.py PATH/TO/tunelo
"""


from harness.piano import (Checks, click, exit_piano, piano_arguments, pitch, run_script,
                           start_piano, wait_for_notes, wait_lit)
from harness.pulse import pane_with_device


def main():
    binary, _, _ = piano_arguments(__doc__, kinds=False)
    check = Checks()
    with pane_with_device("sound-back", "pulse") as (tmux, device):
        device.record()
        errors = start_piano(tmux, binary, env=device.env)
        click(tmux, "Command1")
        raw, found = wait_for_notes(tmux, device.samples, 1)
        print(f"before the kill: {pitch(raw, *found[0]):.1f} Hz")

        def silent_key():
            click(tmux, "Command5")
            wait_lit(tmux, "Command5")
            wait_lit(tmux, "Command5", lit_now=False)

        device.restart(while_down=silent_key)
        click(tmux, "Command8")
        raw, found = wait_for_notes(tmux, device.samples, 1)
        heard = pitch(raw, *found[0])
        print(f"after the restart: {heard:.1f} Hz")
        check(len(found) == 1, f"{len(found)} notes on the new server, want 1")
        check(abs(heard - 523.25) < 523.25 * 0.006, f"{heard:.1f} Hz, want 523.25 Hz")
        exit_piano(tmux, check)
        with open(errors) as f:
            print(f"standard error: {f.read()!r}")
    return check.status()


if __name__ == "__main__":
    run_script(main)
