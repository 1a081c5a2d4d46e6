#!/usr/bin/python3
"""The real tunelo in tmux, heard through SDL's disk driver or a PulseAudio server of the
test's own, its keys typed through a tmux client (so
that tmux parses them with its default escape-time, as it parses a terminal's keys): F1
and F2 open the keys window and Ctrl+F4 closes it, a letter key typed while the keys window
is active plays the piano (heard, and recorded into FILE), and Space stops a playback at
once, though tmux holds a lone Esc back.

The piano runs in one tmux server; a client of it runs in the pane of a second, whose
send-keys types into that client as a terminal would. A composition FILE of 60 quarter
notes plays for about 18 s (Alt+P). Space is typed a second into the playback; the sound
file tells how long the sound went on after it; then Alt+R, which the piano answers only
once the playback's handler has returned. The same for Esc, which the client passes on
only after its escape-time.

    e2e_keys.py PATH/TO/tunelo [disk|pulse]
"""

import time

from harness.piano import (RATE, Checks, capture, notes, piano_arguments, pitch, read,
                           run_script)
from harness.pulse import pane_with_device
from harness.tmux import Tmux

TUNE = "".join(f"L4o2{note}" for note in "cdefgab" * 9)[: 60 * 5]  # 60 quarter notes
TUNE_SECONDS = 60 * 0.3  # a quarter note and its gap at tempo 200


def main():
    binary, kind, np = piano_arguments(__doc__)
    check = Checks()
    with pane_with_device("keys", kind) as (piano, device):
        client = Tmux("keys-client")
        try:
            keys(piano, client, device, binary, np, check)
        finally:
            client.close()
    return check.status()


def keys(piano, client, device, binary, np, check):
    """The piano in PIANO with FILE of the tune, typed into through CLIENT."""
    song = piano.path("song.txt")
    with open(song, "w") as f:
        f.write(TUNE)
    device.record()
    piano.start([], shell=f"exec {binary} {song} 2>/dev/null", env=device.env)
    piano.tmux("set", "-g", "status", "off")
    piano.wait_for_text("Tunelo 1.0")
    client.start(["tmux", "-L", piano.socket, "attach", "-t", "t"])
    client.wait_for_text("Tunelo 1.0")
    escape_time = int(piano.tmux("show", "-s", "-v", "escape-time").strip())
    print(f"tmux escape-time: {escape_time} ms")
    check(escape_time >= 300, "tmux's escape-time is not its default")

    def indicator(text):
        piano.wait_for(lambda: text in capture(piano).chars[4][:20],
                       f"the indicator to show {text}", timeout=TUNE_SECONDS / 3)

    # F1 and F2 open the keys window, Ctrl+F4 closes it; the status line's row is left.
    for key in ("F1", "F2"):
        client.keys(key)
        piano.wait_for_text("The letter keys play these notes")
        screen = capture(piano)
        check("Sound: sound card, speaker model ideal" in screen.text(),
              f"{key}: the keys window names no sound")
        check("Space, Esc" in screen.text(), f"{key}: the keys window lacks the stop key")
        check(screen.chars[23].startswith("└"),
              f"{key}: the keys window does not end on row 23, above the status line")
        client.keys("C-F4")
        piano.wait_for(lambda: "The letter keys" not in capture(piano).text(),
                       f"Ctrl+F4 to close the keys window opened with {key}")

    # The keys window is a reference card: while it is open and active, a letter key still
    # plays the piano, heard and recorded.
    client.send("\x1br")  # Alt+R: Record
    indicator("ON")
    client.keys("F1")
    piano.wait_for_text("The letter keys play these notes")
    typed_at = device.samples().size
    client.send("c")  # the key of E2, o2e: 329.6 Hz

    def heard():
        raw = device.samples()[typed_at:]
        found = notes(raw)
        return (raw, found[0]) if found and raw.size - found[0][1] > RATE // 20 else None

    raw, (first, last) = piano.wait_for(heard, "the note of c typed in the keys window",
                                        timeout=10.0)
    hz = pitch(raw, first, last)
    print(f"c in the keys window: {hz:.1f} Hz")
    check(abs(hz - 329.63) < 329.63 * 0.006, f"c in the keys window sounded {hz:.1f} Hz")
    piano.wait_for(lambda: (read(song) or "").endswith("L4o2e\n"),
                   lambda: f"FILE to end with c's note: ...{(read(song) or '')[-20:]!r}",
                   timeout=10.0)
    check("The letter keys play these notes" in capture(piano).text(),
          "the keys window did not stay open and in front")
    client.keys("C-F4")
    piano.wait_for(lambda: "The letter keys" not in capture(piano).text(),
                   "Ctrl+F4 to close the keys window")
    client.send("\x1bs")  # Alt+S: Stop-Rec.
    indicator("OFF")

    for key, name in ((" ", "Space"), ("\x1b", "Esc")):
        client.send("\x1bp")  # Alt+P: Play-Rec.
        started = device.samples().size

        def sounding():
            raw = device.samples()[started:]
            return raw.size >= RATE // 2 and np.flatnonzero(np.abs(raw) > 1000).size > 0

        piano.wait_for(sounding, "the playback to sound", timeout=10.0)
        time.sleep(1.0)  # into the playback, which has some 17 s to go
        sent_at = device.samples().size
        client.send(key)
        sent = time.monotonic()

        def quiet():
            """The samples from the key on, once 0.3 s of them are silent."""
            raw = device.samples()[sent_at:]
            loud = np.flatnonzero(np.abs(raw) > 1000)
            last = loud[-1] + 1 if loud.size else 0
            return (raw, loud) if raw.size - last > 0.3 * RATE else None

        raw, loud = piano.wait_for(quiet, f"the sound to stop after {name}",
                                   timeout=TUNE_SECONDS / 3)
        heard = time.monotonic() - sent
        after = (loud[-1] + 1) / RATE if loud.size else 0.0
        client.send("\x1br")  # Alt+R: Record, answered once the playback has stopped
        indicator("ON")
        print(f"{name}: sound went on {after * 1000:.0f} ms after the key was typed "
              f"(silence seen {heard * 1000:.0f} ms after it)")
        check(loud.size > 0, f"{name}: no sound when the key was typed")
        check(after < TUNE_SECONDS / 4, f"{name}: the sound went on {after:.2f} s")
        client.send("\x1bs")  # Alt+S: Stop-Rec.
        indicator("OFF")

    client.keys("M-F4")
    check(piano.wait_dead(timeout=20.0) == 0, "exit status after Alt+F4")


if __name__ == "__main__":
    run_script(main)
