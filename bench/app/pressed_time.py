#!/usr/bin/env python3
"""How soon a clicked key of the piano shows pressed, and for how long, read from its pane
in tmux as fast as tmux answers (SDL's disk driver for the sound). The goals, on an idle
machine: pressed within 0.25 s of the click, for the note's 0.45 s (a quarter at tempo
120) within 0.15 s. tests/keyboard/e2e_pressed.py checks the same with bounds that hold
on a loaded machine.

Usage: pressed_time.py --binary PATH/TO/tunelo [--clicks N]
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from harness.piano import capture, click, lit, start_piano  # noqa: E402
from harness.tmux import Tmux  # noqa: E402

NOTE_S = 262 * 2048 / 1193180


def one_click(tmux, name):
    """(seconds from the click to the key seen pressed, seconds it was seen pressed)."""
    sent = time.monotonic()
    click(tmux, name)
    down = None
    while time.monotonic() - sent < 5:
        keys = lit(capture(tmux))
        now = time.monotonic()
        if down is None and name in keys:
            down = now
        elif down is not None and name not in keys:
            return down - sent, now - down
    raise RuntimeError(f"{name} was not pressed and released within 5 s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--clicks", type=int, default=20)
    args = parser.parse_args()
    tmux = Tmux("bench-pressed")
    try:
        start_piano(tmux, os.path.abspath(args.binary), env={
            "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": tmux.path("sound.raw")})
        shown, held = [], []
        for _ in range(args.clicks):
            to_down, down_for = one_click(tmux, "Command5")
            shown.append(to_down)
            held.append(down_for)
            time.sleep(0.2)
    finally:
        tmux.close()
    print(f"pressed shown after the click: median {statistics.median(shown) * 1000:.0f} ms, "
          f"worst {max(shown) * 1000:.0f} ms (goal: under 250 ms)")
    print(f"shown pressed for: median {statistics.median(held) * 1000:.0f} ms, "
          f"{min(held) * 1000:.0f}-{max(held) * 1000:.0f} ms (the note: {NOTE_S * 1000:.0f} ms, "
          "goal: within 150 ms of it)")
    ok = max(shown) < 0.25 and all(abs(h - NOTE_S) < 0.15 for h in held)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
