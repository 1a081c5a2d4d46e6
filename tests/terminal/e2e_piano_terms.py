#!/usr/bin/python3
"""The real tunelo in tmux on terminals whose entries say eight colours: a typed white
key (z, C2) and a typed black key (s, C#2) look pressed with their captions kept.

  xterm  TERM=xterm: xterm draws sixteen colours though its entry says eight, so the
         screens are the goldens of the sixteen-colour terminal, pressed keys grey.
  linux  TERM=linux: eight colours and no alternate screen. A pressed key is light on
         black with its blanks shaded; at the end the screen is cleared and the cursor
         left top-left, where the shell goes on.

    e2e_piano_terms.py CASE PATH/TO/tunelo PATH/TO/tests/golden
"""

import os
import sys

from harness.piano import KEYS, capture, click
from harness.tmux import Tmux, read_golden, require_tools

LIGHT_SHADE = "\u2591"


def wait_screen(tmux, want, what):
    tmux.wait_for(lambda: not capture(tmux).differences(want, limit=1),
                  lambda: what + ":\n" + "\n".join(capture(tmux).differences(want)))


def case_xterm(binary, goldens):
    tmux = Tmux("xterm8")
    try:
        tmux.start([], shell=f"exec {binary} 2>/dev/null", env={"TERM": "xterm",
                                                               "SDL_AUDIODRIVER": "dummy"})
        wait_screen(tmux, read_golden(os.path.join(goldens, "piano_start.txt")),
                    "the first screen")
        # Each note sounds 0.45 s (tempo 120): the pressed screen is seen while it does.
        for letter, golden in (("z", "piano_pressed_white"), ("s", "piano_pressed_black")):
            tmux.send(letter)
            wait_screen(tmux, read_golden(os.path.join(goldens, golden + ".txt")),
                        f"{letter} pressed ({golden})")
    finally:
        tmux.close()


def key_cells(screen, name):
    """The cells of a key's middle column around its middle: a caption among them."""
    row, column = KEYS[name]
    return [(screen.chars[r][column], screen.colours[r][column]) for r in range(row - 1, row + 2)]


def case_linux(binary, goldens):
    del goldens
    tmux = Tmux("linux")
    try:
        marker = "SHELL-GOES-ON"
        tmux.start([], shell=f"{binary} 2>/dev/null; printf {marker}",
                   env={"TERM": "linux", "SDL_AUDIODRIVER": "dummy"})
        tmux.wait_for_text("Tunelo 1.0")
        rest = {name: key_cells(capture(tmux), name) for name in ("Command1", "CSharp")}
        for letter, name in (("z", "Command1"), ("s", "CSharp")):
            tmux.send(letter)
            cells = tmux.wait_for(
                lambda: (lambda cells: cells if any(c == LIGHT_SHADE for c, _ in cells) else None)(
                    key_cells(capture(tmux), name)), f"{name} pressed (shaded)")
            assert all(colours == (7, 0) for _, colours in cells), cells
            assert any(c not in (LIGHT_SHADE, " ") for c, _ in cells), f"no caption: {cells}"
            tmux.wait_for(lambda: key_cells(capture(tmux), name) == rest[name],
                          f"{name} back at rest")
        click(tmux, "Exitbutton")
        tmux.wait_dead()
        top = tmux.history().split("\n")
        # The screen was cleared and the cursor homed: the shell's output starts the pane.
        tail = [line for line in top if line.strip()]
        assert tail and tail[0].startswith(marker), "after the end:\n" + "\n".join(top)
    finally:
        tmux.close()


CASES = {"xterm": case_xterm, "linux": case_linux}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    require_tools("tmux", "infocmp", "tic")
    CASES[sys.argv[1]](os.path.abspath(sys.argv[2]), sys.argv[3])
    print("OK")
