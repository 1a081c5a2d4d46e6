#!/usr/bin/python3
"""The real tunelo in tmux, heard through a PulseAudio server of the test's own that is
killed and started again: a key sounds; the server is killed; a key pressed while no
server runs takes its time, silently, and the status line says the sound is lost; the
server starts again, the next key is heard on it, and the status line no longer says so.

    e2e_sound_back.py PATH/TO/tunelo
"""


from harness.piano import (Checks, capture, click, exit_piano, piano_arguments, pitch,
                           run_script, start_piano, wait_for_notes, wait_lit)
from harness.pulse import pane_with_device

LOST = "Sound lost: playing silently"


def main():
    binary, _, _ = piano_arguments(__doc__, kinds=False)
    check = Checks()
    with pane_with_device("sound-back", "pulse") as (tmux, device):
        device.record()
        errors = start_piano(tmux, binary, env=device.env)
        click(tmux, "Command1")
        raw, found = wait_for_notes(tmux, device.samples, 1)
        print(f"before the kill: {pitch(raw, *found[0]):.1f} Hz")

        def status_line():
            return capture(tmux).chars[24]

        check(LOST not in status_line(), f"before the kill: {status_line()!r}")

        def silent_key():
            click(tmux, "Command5")
            wait_lit(tmux, "Command5")
            wait_lit(tmux, "Command5", lit_now=False)
            tmux.wait_for(lambda: LOST in status_line(),
                          lambda: f"the status line to say {LOST!r}: {status_line()!r}")
            print(f"while the server is down: {status_line()!r}")

        device.restart(while_down=silent_key)
        click(tmux, "Command8")
        raw, found = wait_for_notes(tmux, device.samples, 1)
        heard = pitch(raw, *found[0])
        print(f"after the restart: {heard:.1f} Hz")
        check(len(found) == 1, f"{len(found)} notes on the new server, want 1")
        check(abs(heard - 523.25) < 523.25 * 0.006, f"{heard:.1f} Hz, want 523.25 Hz")
        tmux.wait_for(lambda: LOST not in status_line(),
                      lambda: f"the status line still says {LOST!r}: {status_line()!r}")
        print(f"after the restart: {status_line()!r}")
        exit_piano(tmux, check)
        with open(errors) as f:
            print(f"standard error: {f.read()!r}")
    return check.status()


if __name__ == "__main__":
    run_script(main)
