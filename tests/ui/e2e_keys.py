#!/usr/bin/python3
"""The real tunelo in tmux, driven from the keyboard alone.

    e2e_keys.py play|windows|too_small|flood|signals PATH/TO/tunelo

play: letter keys sound their notes (SDL's disk driver); Alt+R, keys, Alt+S, Alt+P plays
them back. windows: Ctrl+F4 spares the piano, F9 opens the menu, Ctrl+F6 comes back to
the piano, Alt+F4 ends it. too_small: no key reaches the piano behind the notice.
flood: a 10 MB paste is absorbed and the piano still answers; prints the time and the
memory it took. signals: every signal that ends the program leaves the terminal as it was.
"""

import os
import signal
import sys
import time

from harness.piano import capture, cpu_seconds, notes, pitch, ticks
from harness.tmux import Tmux, require_module, run_cases

SIGNALS = ["SIGUSR1", "SIGUSR2", "SIGALRM", "SIGPIPE", "SIGVTALRM", "SIGPROF", "SIGPOLL",
           "SIGTERM", "SIGHUP"]


def started(name, binary, env=None, shell_tail=""):
    tmux = Tmux(name)
    tmux.start([], shell=f"exec {binary}{shell_tail}", env=env)
    tmux.wait_for_text("Tunelo 1.0")
    return tmux


def alt(tmux, letter):
    tmux.send("\x1b" + letter)


def recording_label(tmux):
    """Label2 above Recordbutton: screen row 4 (M1's inside starts on row 3), columns 3-15."""
    return capture(tmux).text().split("\n")[4][3:16].strip()


def ended_cleanly(tmux, want_status):
    status = tmux.wait_dead()
    assert status == want_status, f"exit status {status}, want {want_status}"
    modes = tmux.display("#{alternate_on} #{mouse_any_flag} #{mouse_button_flag}")
    assert modes == "0 0 0", f"alternate screen and mouse modes after the end: {modes}"


def play(binary):
    np = require_module("numpy")

    tmux = Tmux("keys-play")
    try:
        sound = tmux.path("sound.raw")
        tmux.start([], shell=f"exec {binary} 2>/dev/null",
                   env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
        tmux.wait_for_text("Tunelo 1.0")
        for key in "zsmq]":
            tmux.send(key)
            time.sleep(0.8)
        alt(tmux, "r")
        tmux.wait_for(lambda: recording_label(tmux) == "ON", "the recording indicator")
        for key in "zxc":
            tmux.send(key)
            time.sleep(0.8)
        alt(tmux, "s")
        time.sleep(0.2)
        alt(tmux, "p")
        time.sleep(2.5)
        tmux.keys("M-F4")
        ended_cleanly(tmux, 0)
        raw = np.fromfile(sound, dtype="<i2")
        found = notes(raw)
        measured = [(round(pitch(raw, a, b)), round(ticks(b - a + 1))) for a, b in found]
        print("notes: " + ", ".join(f"{hz} Hz {n} ticks" for hz, n in measured))
        expected = [(262, 262), (277, 262), (494, 262), (523, 262), (1568, 262),
                    (262, 262), (294, 262), (330, 262), (262, 157), (294, 157), (330, 157)]
        assert len(measured) == len(expected), f"{len(measured)} notes, want {len(expected)}"
        for index, ((hz, length), (want_hz, want_length)) in enumerate(zip(measured, expected)):
            assert abs(hz - want_hz) <= want_hz * 0.006, f"note {index + 1}: {hz} Hz"
            assert abs(length - want_length) <= 1, f"note {index + 1}: {length} ticks"
    finally:
        tmux.close()


def windows(binary):
    tmux = started("keys-windows", binary, shell_tail=" 2>/dev/null",
                   env={"SDL_AUDIODRIVER": "dummy"})
    try:
        tmux.keys("C-F4")  # on the piano: nothing
        time.sleep(0.5)
        assert not tmux.dead(), "Ctrl+F4 on the piano ended the program"
        tmux.keys("F9")  # the menu, then its first item: the instructions
        time.sleep(0.2)
        tmux.keys("Enter")
        # Its title bar on row 2, one row higher than the piano's inside: the status line
        # keeps the bottom row.
        tmux.wait_for(lambda: capture(tmux).text().split("\n")[2].find("Instructions") >= 0,
                      "the instructions window on top")
        assert "Normal" in capture(tmux).text().split("\n")[24], "the status line below it"
        tmux.keys("C-F6")
        tmux.wait_for(lambda: "Copyright" in capture(tmux).text().split("\n")[3],
                      "the piano on top again")
        alt(tmux, "r")  # the piano has the keys again
        tmux.wait_for(lambda: recording_label(tmux) == "ON", "the recording indicator")
        tmux.keys("M-F4")
        ended_cleanly(tmux, 0)
    finally:
        tmux.close()


def too_small(binary):
    tmux = started("keys-small", binary, shell_tail=" 2>/dev/null",
                   env={"SDL_AUDIODRIVER": "dummy"})
    try:
        tmux.resize(70, 20)
        tmux.wait_for_text("needs a terminal")
        alt(tmux, "r")  # would record, unseen
        tmux.send("z")
        time.sleep(0.5)
        tmux.resize(80, 25)
        tmux.wait_for_text("Tunelo 1.0")
        time.sleep(0.3)
        assert recording_label(tmux) == "OFF", "a key reached the piano behind the notice"
        tmux.keys("M-F4")
        ended_cleanly(tmux, 0)
    finally:
        tmux.close()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f)
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def bytes_read(pid):
    with open(f"/proc/{pid}/io") as f:
        return int(dict(line.split(":", 1) for line in f)["rchar"])


def flood(binary):
    tmux = started("keys-flood", binary, shell_tail=" 2>/dev/null",
                   env={"SDL_AUDIODRIVER": "dummy"})
    try:
        pid = tmux.pid()
        before, _ = rss_kb(pid)
        paste = tmux.path("paste")
        with open(paste, "w") as f:
            f.write("afk14" * (2 * 1024 * 1024))  # 10 MB of keys that play nothing
        tmux.tmux("load-buffer", paste)
        cpu = cpu_seconds(pid)
        start = time.monotonic()
        tmux.tmux("paste-buffer", "-t", "t")
        tmux.wait_for(lambda: bytes_read(pid) >= os.path.getsize(paste), "the paste read", 60)
        absorbed = time.monotonic() - start
        cpu = cpu_seconds(pid) - cpu
        after, peak = rss_kb(pid)
        time.sleep(0.2)
        start = time.monotonic()
        alt(tmux, "r")  # the first key after the paste
        tmux.wait_for(lambda: recording_label(tmux) == "ON", "an answer after the paste", 10)
        answered = time.monotonic() - start
        print(f"10 MB paste: read in {absorbed:.2f} s (tmux's writing included) with "
              f"{cpu:.2f} s of CPU, the next "
              f"key answered in {answered * 1000:.0f} ms; RSS {before} kB before, {after} kB "
              f"after, peak {peak} kB")
        assert after - before < 4096, f"RSS grew by {after - before} kB"
        assert absorbed < 20 and answered < 2, "the paste kept the piano busy"
        tmux.keys("M-F4")
        ended_cleanly(tmux, 0)
    finally:
        tmux.close()


def signals(binary):
    for name in SIGNALS:
        number = getattr(signal, name if name != "SIGPOLL" else "SIGIO")
        tmux = started("keys-signal", binary, shell_tail=" 2>/dev/null",
                       env={"SDL_AUDIODRIVER": "dummy"})
        try:
            os.kill(tmux.pid(), number)
            try:
                ended_cleanly(tmux, 128 + number)
            except AssertionError as error:
                raise AssertionError(f"{name}: {error}") from None
            print(f"{name}: status {128 + number}, terminal restored")
        finally:
            tmux.close()


if __name__ == "__main__":
    run_cases({"play": play, "windows": windows, "too_small": too_small, "flood": flood,
               "signals": signals}, sys.argv)
