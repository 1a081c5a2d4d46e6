#!/usr/bin/python3
"""The real tunelo in tmux, heard through SDL's disk driver or a PulseAudio server of the
test's own: notes that follow the hands.

- Touch mode (--touch): x typed 0.1 s after z cuts z's note and is heard at once.
- Touch mode (F5): z held (the test sends it every 33 ms for 2 s, as a terminal's
  auto-repeat) sounds as one note without a gap and stops soon after the last repeat.
- Step mode: the same held z plays its notes one after another, the repeats that come
  while its note sounds dropped, so it stops within a note of the last repeat.

tmux speaks no kitty keyboard protocol, so releases are the ends of the repeats here.
Times are measured in the recorded sound, against the moments the test sent its keys.

    e2e_touch.py PATH/TO/tunelo [disk|pulse]
"""

import subprocess
import time

from harness.piano import (RATE, Checks, exit_piano, notes, piano_arguments,
                           rising_crossings, run_script)
from harness.pulse import pane_with_device

REPEAT = 0.033
HELD = 2.0
NOTE = 299 * 2048 / 1193180  # a quarter note at 120, gap included


def start(tmux, binary, device, *args):
    device.record()
    tmux.start([], shell=f"exec {binary} {' '.join(args)} 2>/dev/null", env=device.env)
    tmux.wait_for_text("Tunelo 1.0")


def heard(tmux, device, count, what):
    """The recording once it holds count notes, the last ended by a silence."""
    def found():
        raw = device.samples()
        stretches = notes(raw)
        ended = len(stretches) >= count and raw.size - stretches[count - 1][1] > RATE // 10
        return (raw, stretches) if ended else None
    return tmux.wait_for(found, what, timeout=30.0)


def hold(tmux, key):
    """The key sent every REPEAT seconds for HELD seconds, as a terminal's auto-repeat,
    through one tmux client in control mode (a command a line, no process started for
    each key); the times of the first and the last."""
    client = subprocess.Popen(["tmux", "-L", tmux.socket, "-C", "attach", "-t", "t"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        first = time.monotonic()
        sent, count = first, 0
        while sent - first < HELD:
            client.stdin.write(f"send-keys -t t -l {key}\n")
            client.stdin.flush()
            sent = time.monotonic()
            count += 1
            time.sleep(max(0.0, first + REPEAT * count - time.monotonic()))
        client.stdin.write(f"send-keys -t t -l {key}\n")
        client.stdin.flush()
        last = time.monotonic()
        client.stdin.write("detach-client\n")
        client.stdin.flush()
    finally:
        client.stdin.close()
        client.wait(timeout=10)
    return first, last


def cut(tmux, np, binary, device, check):
    start(tmux, binary, device, "--touch")
    tmux.send("z")
    z_sent = time.monotonic()
    time.sleep(0.1)  # the stimulus: x a tenth of a second after z
    tmux.send("x")
    x_sent = time.monotonic()
    def x_heard():
        """z's onset and x's (where the period drops), once x has sounded 0.1 s. The cut
        may leave a moment of silence between them (a stream the cut emptied waits for
        x's samples): x's onset is looked for across it."""
        raw = device.samples()
        found = notes(raw)
        if not found:
            return None
        first, last = found[0][0], found[-1][1]
        # z is 262 Hz (183 samples a period), x 294 Hz (163); a silence is a long period.
        rising = rising_crossings(raw, first, last)
        periods = np.diff(rising)
        x_at = next((rising[i] for i, p in enumerate(periods) if p < 173), None)
        return (first, x_at) if x_at is not None and x_at + RATE // 10 < last else None
    first, x_at = tmux.wait_for(x_heard, "x after z in the sound file", timeout=30.0)
    check(x_at is not None, "x is heard after z")
    if x_at is not None:
        late = (x_at - first) / RATE - (x_sent - z_sent)
        print(f"x heard {late * 1000:+.1f} ms from its key, counted from z's")
        check(abs(late) < 0.06, f"x heard {late * 1000:.1f} ms from its key, want within 60 ms")
    exit_piano(tmux, check)


def held_touch(tmux, np, binary, device, check):
    start(tmux, binary, device)
    tmux.keys("F5")
    first, last = hold(tmux, "z")
    heard(tmux, device, 1, "the held z in the sound")
    time.sleep(0.5)
    found = notes(device.samples())
    check(len(found) == 1, f"one note without a gap while held, heard {len(found)} stretches")
    a, b = found[0]
    over = (b - a) / RATE - (last - first)
    print(f"held {last - first:.3f} s, sounded {(b - a) / RATE:.3f} s: stopped "
          f"{over * 1000:.0f} ms after the last repeat")
    # 66 ms of allowance after the last repeat, the idle loop's look, and what the sound
    # device holds ahead of the speaker; generous for a loaded machine.
    check(-0.05 < over < 0.25, f"stopped {over * 1000:.0f} ms after the last repeat, "
          "want within 250 ms")
    exit_piano(tmux, check)


def held_step(tmux, np, binary, device, check):
    start(tmux, binary, device)
    first, last = hold(tmux, "z")
    heard(tmux, device, 1, "the held z in the sound")
    # Wait for the sound to stop growing louder: one note and a bit after the last repeat.
    deadline = time.monotonic() + 20.0
    count = -1
    while time.monotonic() < deadline:
        time.sleep(NOTE + 0.3)
        now = len(notes(device.samples()))
        if now == count:
            break
        count = now
    most = int((last - first) / NOTE) + 2  # the notes that fit, and the one sounding at the end
    print(f"held {last - first:.3f} s: {count} notes of {NOTE:.3f} s, want at most {most}")
    check(1 < count <= most, f"{count} notes for a key held {last - first:.2f} s, want 2-{most}")
    exit_piano(tmux, check)


def main():
    binary, kind, np = piano_arguments(__doc__)
    check = Checks()
    for case in (cut, held_touch, held_step):
        with pane_with_device("touch_" + case.__name__, kind) as (tmux, device):
            case(tmux, np, binary, device, check)
    return check.status()


if __name__ == "__main__":
    run_script(main)
