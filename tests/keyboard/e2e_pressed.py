#!/usr/bin/python3
"""The real tunelo in tmux, with SDL's disk driver: keys drawn pressed while their notes
sound, clicked, typed or played back, and Esc that stops a playback.

The pane is read with its colours until what is waited for shows; a key shows pressed
when the cell in its middle has the grey background. The sound file tells when the sound
ended after Esc. The bounds hold on a loaded machine (a slow read only makes an event
seen later); the figures it prints (how long a clicked key shows pressed, how long the
sound went on after Esc, how soon Record answered) are measured tightly by
bench/app/pressed_time.py.

    e2e_pressed.py PATH/TO/tunelo PATH/TO/tests/golden/piano_start.txt
"""

import os
import sys
import time

from harness.piano import RATE, Checks, capture, click, lit, notes, pitch, run_script
from harness.tmux import Tmux, read_golden, require_module, require_tools

NOTE_S = 262 * 2048 / 1193180  # a quarter note at tempo 120, how long a key sounds
SLOW_S = 3.0  # what a loaded machine may add to an answer

TUNE = ("Command1", "CSharp", "Command8", "Command19")  # 262, 277, 523 and 1568 Hz
HZ = {"Command1": 262, "CSharp": 277, "Command8": 523, "Command19": 1568}


def watch(tmux, seconds):
    """(seconds since the start, keys lit) for each read of the pane over a while."""
    start, seen = time.monotonic(), []
    while time.monotonic() - start < seconds:
        screen = capture(tmux)
        seen.append((time.monotonic() - start, lit(screen)))
    return seen


def press_seen(tmux, name, sent):
    """Waits for the key NAME to show pressed and then released; (seconds from `sent` to
    each, every key seen lit meanwhile)."""
    down = up = None
    others = set()
    deadline = sent + NOTE_S + 2 * SLOW_S
    while up is None:
        keys = lit(capture(tmux))
        now = time.monotonic()
        others.update(k for k in keys if k != name)
        if down is None and name in keys:
            down = now - sent
        elif down is not None and name not in keys:
            up = now - sent
        if now > deadline:
            raise AssertionError(f"{name}: {'never released' if down else 'never pressed'}")
        time.sleep(0.01)
    return down, up, others


def order(seen):
    """The keys in the order they lit up, each time it lit up."""
    out, before = [], []
    for _, keys in seen:
        out += [k for k in keys if k not in before]
        before = keys
    return out


def in_tune_order(keys):
    """The keys are the tune's from its start on, some perhaps left out."""
    at = 0
    for key in keys:
        while at < 24 and TUNE[at % 4] != key:
            at += 1
        if at == 24:
            return False
        at += 1
    return True


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    require_tools("tmux", "infocmp", "tic")
    np = require_module("numpy")
    binary, want = os.path.abspath(sys.argv[1]), read_golden(sys.argv[2])
    check = Checks()

    tmux = Tmux("pressed")
    try:
        sound, errors = tmux.path("sound.raw"), tmux.path("err")
        tmux.start([], shell=f"exec {binary} 2>{errors}",
                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
        tmux.wait_for(lambda: not capture(tmux).differences(want, limit=1), "the first screen")

        # A key clicked or typed, white and black: pressed while its note sounds (262 ticks
        # at tempo 120, 0.45 s), then as before. "b" is G2 (Command5), "s" C#2 (CSharp).
        for name, letter in (("Command5", None), ("CSharp", None), ("Command5", "b"),
                             ("CSharp", "s")):
            sent = time.monotonic()
            if letter:
                tmux.send(letter)
            else:
                click(tmux, name)
            down, up, others = press_seen(tmux, name, sent)
            print(f"{name}: seen pressed from {down * 1000:.0f} ms to {up * 1000:.0f} ms after "
                  "the click")
            check(down < SLOW_S, f"{name}: pressed only {down:.2f} s after the click")
            # The key goes up once its note has sounded, never before.
            check(up > 0.9 * NOTE_S, f"{name}: released {up:.2f} s after the click, before "
                                     f"its note of {NOTE_S:.2f} s had sounded")
            check(up < NOTE_S + SLOW_S, f"{name}: still pressed {up:.2f} s after the click")
            check(not others, f"{name}: other keys lit: {sorted(others)}")

        # A composition of 24 notes, a playback of about 7 s at tempo 200.
        click(tmux, "Recordbutton")
        time.sleep(0.2)
        for i in range(24):
            click(tmux, TUNE[i % 4])
            time.sleep(0.55)  # a note and its gap at tempo 120: the next click does not queue
        time.sleep(0.3)
        click(tmux, "Stopbutton")
        time.sleep(0.5)

        # Esc one second into the playback; then Record at once.
        click(tmux, "Playbutton")
        seen = watch(tmux, 1.0)
        print("keys lit in the first second of the playback: " + " ".join(order(seen)))
        escaped = size(sound) // 2
        tmux.send("\x1b")
        sent = time.monotonic()
        time.sleep(0.15)
        click(tmux, "Recordbutton")
        clicked = time.monotonic()
        tmux.wait_for(lambda: "ON" in capture(tmux).chars[4][:20], "the indicator to show ON",
                      timeout=2 * SLOW_S)
        answered = time.monotonic() - clicked
        print(f"Record answered {answered * 1000:.0f} ms after its click, "
              f"{(clicked - sent) * 1000:.0f} ms after Esc")
        check(answered < SLOW_S, f"Record answered only after {answered:.2f} s")
        time.sleep(0.6)
        raw = np.fromfile(sound, dtype="<i2")
        loud = np.flatnonzero(np.abs(raw[escaped:]) > 1000)
        after = (loud[-1] + 1) / RATE if loud.size else 0.0
        print(f"sound after Esc was sent: {after * 1000:.0f} ms")
        check(loud.size > 0, "no sound at the moment Esc was sent: the playback ended early?")
        # Unstopped, the playback would go on for seconds.
        check(after < 1.0, f"the sound went on {after:.3f} s after Esc")
        check(not any(lit(capture(tmux))), "a key is still pressed after Esc")
        click(tmux, "Stopbutton")
        time.sleep(0.3)

        # The next playback plays from the start: its keys light in the order played and
        # its notes sound in that order.
        started = size(sound) // 2
        written = tmux.path("written")
        tmux.tmux("pipe-pane", "-o", "-t", "t", f"cat >> {written}")
        time.sleep(0.3)
        before = size(written)
        click(tmux, "Playbutton")
        seen = watch(tmux, 1.6)
        tmux.tmux("pipe-pane", "-t", "t")
        played = len(notes(np.fromfile(sound, dtype="<i2")[started:]))
        keys = order(seen)
        print("keys lit in the first 1.6 s of the second playback: " + " ".join(keys))
        # Each note lights its key and puts it back: two changes of a few cells each.
        per_change = (size(written) - before) / max(2 * played, 1)
        print(f"bytes written to the terminal per key lit or put back: {per_change:.0f} "
              f"({played} notes)")
        check(per_change < 600, f"{per_change:.0f} bytes per change: more than the key's cells")
        # A slow read of the pane may miss a key's moment, never change the order.
        check(keys and in_tune_order(keys), f"keys lit {keys}, want them in the order of "
                                            f"{list(TUNE)} from the first")
        tmux.send("\x1b")
        time.sleep(0.5)
        raw = np.fromfile(sound, dtype="<i2")[started:]
        found = [pitch(raw, a, b) for a, b in notes(raw)]
        print("notes of the second playback: " + ", ".join(f"{hz:.0f} Hz" for hz in found))
        check(len(found) >= 4 and all(abs(found[i] - HZ[TUNE[i]]) < HZ[TUNE[i]] * 0.01
                                      for i in range(4)),
              "the second playback does not begin with the composition's first notes")

        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        check(status == 0, f"exit status after Exitbutton: {status}")
    finally:
        tmux.close()

    return check.status()


if __name__ == "__main__":
    run_script(main)
