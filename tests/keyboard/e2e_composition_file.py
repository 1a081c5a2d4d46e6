#!/usr/bin/python3
"""The real tunelo in tmux with a composition file: loaded and played, every change saved
while the piano runs, a foreign file refused before the screen starts, a full filesystem
told in a box with nothing lost, SIGTERM right after a click leaving the file whole, and a
second piano on the same file refused, and a file the user may not write left as it was;
hand-written music loaded and played as tunelo-play plays it, and the tempo kept (with
SDL's disk driver, and the hand-written case also through a PulseAudio server of its own).

    e2e_composition_file.py CASE PATH/TO/tunelo
"""

import os
import shlex
import signal
import subprocess
import sys
import time

from harness.piano import (CONTROLS, RATE, capture, click, lit, notes, pitch, read, record_keys,
                           recording_on, start_piano, ticks, wait_for_notes)
from harness.pulse import pane_with_device
from harness.tmux import SKIP, Tmux, run_cases

CONTROLS.setdefault("Clearbutton", (2, 63, 3, 13))
CONTROLS.setdefault("Ftempo", (2, 54, 3, 7))
NOT_SAVED = "The composition could not be saved: No space left on device"


def wait_for_file(tmux, path, text, timeout=2.0):
    tmux.wait_for(lambda: read(path) == text,
                  lambda: f"{path} to hold {text!r}, it holds {read(path)!r}", timeout)


def wait_for_status(tmux, text):
    """Waits for the status line (the bottom row) to show text."""
    tmux.wait_for(lambda: text in capture(tmux).chars[24],
                  lambda: f"the status line to show {text!r}: {capture(tmux).chars[24]!r}")


def play_record_clear(binary):
    import numpy as np
    tmux = Tmux("compfile-play")
    try:
        song, sound = tmux.path("song.txt"), tmux.path("sound.raw")
        with open(song, "w") as f:
            f.write("L4o2cL4o2dL4o2e\n")
        errors = start_piano(tmux, binary, song,
                             env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound})
        wait_for_status(tmux, "T200 keys 120\u2502")
        wait_for_status(tmux, "\u2502.../song.txt saved ")
        click(tmux, "Playbutton")
        time.sleep(1.5)
        wait_for_status(tmux, "\u2502T200\u2502")  # the keys at the playback's tempo
        recording_on(tmux)
        click(tmux, "Command1")
        wait_for_file(tmux, song, "T200L4o2cL4o2dL4o2eL4o2c\n")
        wait_for_status(tmux, "\u2502Rec ON\u2502.../song.txt saved ")
        # The file is music for tunelo-play as it stands.
        player = os.path.join(os.path.dirname(binary), "tunelo-play")
        with open(song) as f:
            events = subprocess.run([player, "--events"], stdin=f, capture_output=True,
                                    text=True)
        sounding = [line for line in events.stdout.splitlines() if line.startswith("1 ")]
        assert events.returncode == 0 and len(sounding) == 4, events
        time.sleep(0.8)
        click(tmux, "Clearbutton")
        wait_for_file(tmux, song, "T200\n")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 0, f"exit status {status}"
        assert read(errors) == "", f"standard error: {read(errors)!r}"

        raw = np.fromfile(sound, dtype="<i2")
        found = notes(raw)
        heard = [(round(pitch(raw, a, b)), round(ticks(b - a + 1))) for a, b in found]
        print("notes: " + ", ".join(f"{hz} Hz {n} ticks" for hz, n in heard))
        # The loaded three at tempo 200, then the recorded key at the same tempo.
        want = [(262, 157), (294, 157), (330, 157), (262, 157)]
        assert len(heard) == len(want), f"{len(heard)} notes, want {len(want)}"
        for (hz, n), (want_hz, want_n) in zip(heard, want):
            assert abs(hz - want_hz) < want_hz * 0.006, f"{hz} Hz, want {want_hz}"
            assert abs(n - want_n) <= 1, f"{n} ticks, want {want_n}"
    finally:
        tmux.close()


def sounding_events(binary, song):
    """(ticks, divisor) of each sounding entry that tunelo-play --events gives for FILE."""
    player = os.path.join(os.path.dirname(binary), "tunelo-play")
    with open(song) as f:
        events = subprocess.run([player, "--events"], stdin=f, capture_output=True, text=True)
    assert events.returncode == 0, events
    return [(int(ticks_), int(divisor)) for kind, ticks_, divisor in
            (line.split() for line in events.stdout.splitlines()) if kind == "1"]


def check_heard(raw, found, events, onset_loss=0.0):
    """Each note heard at the pitch and length of its tunelo-play --events entry; the first,
    played from idle, may have lost onset_loss seconds of its start in the recording."""
    heard = [(pitch(raw, a, b), ticks(b - a + 1)) for a, b in found]
    print("heard: " + ", ".join(f"{hz:.1f} Hz {n:.1f} ticks" for hz, n in heard))
    print("events: " + ", ".join(f"{n} ticks divisor {d}" for n, d in events))
    assert len(heard) == len(events), f"{len(heard)} notes, {len(events)} events"
    for k, ((hz, n), (want_ticks, divisor)) in enumerate(zip(heard, events)):
        want_hz = 1193180 / divisor
        assert abs(hz - want_hz) < want_hz * 0.006, f"{hz:.1f} Hz, want {want_hz:.1f}"
        short = ticks(onset_loss * RATE) if k == 0 else 0
        assert -1 - short <= n - want_ticks <= 1, f"{n:.1f} ticks, want {want_ticks}"


def hand_written(binary, kind="disk"):
    """FILE of hand-written music with its own commands loads and Play-Rec. plays it as
    tunelo-play does; a new FILE after F >> and one recorded key reads T225L4o2c, and
    tunelo-play --events gives the ticks the piano's playback played. Heard through the
    sound device of KIND."""
    with pane_with_device("compfile-hand", kind) as (tmux, device):
        song = tmux.path("song.txt")
        music = "t150 o3 l8 c d e f g\n"
        with open(song, "w") as f:
            f.write(music)
        device.record()
        errors = start_piano(tmux, binary, song, env=device.env)
        click(tmux, "Playbutton")
        raw, found = wait_for_notes(tmux, device.samples, 5)
        check_heard(raw, found, sounding_events(binary, song), device.onset_loss)
        click(tmux, "Exitbutton")
        assert tmux.wait_dead() == 0
        assert read(errors) == "", f"standard error: {read(errors)!r}"
        assert read(song) == music, "no change, no save"

    with pane_with_device("compfile-tempo", kind) as (tmux, device):
        song = tmux.path("new.txt")
        device.record()
        errors = start_piano(tmux, binary, song, env=device.env)
        click(tmux, "Ftempo")
        wait_for_file(tmux, song, "T225\n")  # a tempo change is a change
        click(tmux, "Recordbutton")
        tmux.wait_for(lambda: "ON" in capture(tmux).chars[4][:20], "the indicator to show ON")
        click(tmux, "Command1")
        wait_for_file(tmux, song, "T225L4o2c\n")
        wait_for_notes(tmux, device.samples, 1)  # the key, at 120 until the first playback
        click(tmux, "Playbutton")
        raw, found = wait_for_notes(tmux, device.samples, 2)
        check_heard(raw, found[1:2], sounding_events(binary, song), device.onset_loss)
        click(tmux, "Exitbutton")
        assert tmux.wait_dead() == 0
        assert read(errors) == "", f"standard error: {read(errors)!r}"
        assert read(song) == "T225L4o2c\n", f"the file holds {read(song)!r}"


def refused(binary):
    tmux = Tmux("compfile-refused")
    try:
        song = tmux.path("song.txt")
        foreign = "L4o2cL4o2dX120\n"
        with open(song, "w") as f:
            f.write(foreign)
        errors = tmux.path("err")
        tmux.start([], shell=f"exec {shlex.quote(binary)} {shlex.quote(song)} 2>{errors}")
        status = tmux.wait_dead()
        assert status == 1, f"exit status {status}"
        want = f"tunelo: {song}: Illegal function call (column 11)\n"
        assert read(errors) == want, f"standard error: {read(errors)!r}"
        assert read(song) == foreign, "the file was changed"
        assert tmux.display("#{alternate_on} #{mouse_any_flag}") == "0 0", \
            "the screen was started"
        assert "Record" not in tmux.history(), "the piano showed"
    finally:
        tmux.close()


def mount_small_tmpfs(folder):
    """A 64 KiB filesystem at folder; False where mounting is impossible."""
    os.makedirs(folder)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs",
                             folder], capture_output=True, text=True)
    if result.returncode != 0:
        print(f"cannot mount a tmpfs: {result.stderr.strip()}")
        return False
    return True


def fill(folder):
    """Fills the filesystem to its last byte."""
    try:
        with open(os.path.join(folder, "filler"), "ab", buffering=0) as f:
            while True:
                f.write(b"\0" * 4096)
    except OSError:
        pass


def full_disk(binary):
    tmux = Tmux("compfile-full")
    folder = tmux.path("small")
    if not mount_small_tmpfs(folder):
        if os.environ.get("CI") == "true":
            raise AssertionError("a tmpfs could not be mounted (this test runs as root)")
        print("SKIP: cannot mount a tmpfs")
        sys.exit(SKIP)
    try:
        song = os.path.join(folder, "song.txt")
        with open(song, "w") as f:
            f.write("L4o2c\n")
        fill(folder)
        errors = start_piano(tmux, binary, song)
        recording_on(tmux)
        click(tmux, "Command5")
        tmux.wait_for_text(NOT_SAVED, timeout=2.0)  # with no further event
        click(tmux, "Command8")  # the box is modal: this click is not a key's
        time.sleep(0.5)
        tmux.keys("Enter")
        tmux.wait_for(lambda: NOT_SAVED not in tmux.capture().text(), "the box to close")
        assert read(song) == "L4o2c\n", f"the file holds {read(song)!r}"

        os.remove(os.path.join(folder, "filler"))
        click(tmux, "Command19")
        wait_for_file(tmux, song, "T200L4o2cL4o2gL4o4g\n")
        assert NOT_SAVED not in tmux.capture().text()

        # Failing again is told again, and once more on the way out.
        fill(folder)
        click(tmux, "Command1")
        tmux.wait_for_text(NOT_SAVED, timeout=2.0)
        tmux.keys("Enter")
        tmux.wait_for(lambda: NOT_SAVED not in tmux.capture().text(), "the box to close")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 1, f"exit status {status}"
        want = (f"tunelo: {song}: the composition could not be saved: "
                "No space left on device\n")
        assert read(errors) == want, f"standard error: {read(errors)!r}"
        assert read(song) == "T200L4o2cL4o2gL4o4g\n", f"the file holds {read(song)!r}"
        assert sorted(os.listdir(folder)) == ["filler", "song.txt"], os.listdir(folder)
    finally:
        tmux.tmux("kill-server", check=False)
        subprocess.run(["umount", folder], check=False)
        tmux.close()


def sigterm(binary):
    """SIGTERM right after a click has been recorded, with the loop waiting for input and
    with a handler busy (the second key's note): the file holds what was recorded."""
    # With CSharp's handler busy, the signal either ends the program at once (CSharp's note
    # not yet appended) or stops the note's wait, and the handler appends it before the end.
    for keys, want in ((["Command1"], ("T200L4o2c\n",)),
                       (["Command1", "CSharp"], ("T200L4o2c\n", "T200L4o2cL4o2c#\n"))):
        tmux = Tmux("compfile-term")
        try:
            song = tmux.path("song.txt")
            start_piano(tmux, binary, song)
            # Command1's note is recorded once the key is up; its save is still due then,
            # and CSharp's handler (if clicked) is busy with its own note.
            record_keys(tmux, *keys)
            pending = read(song)
            os.kill(tmux.pid(), signal.SIGTERM)
            status = tmux.wait_dead()
            print(f"{' '.join(keys)}: the file before SIGTERM: {pending!r}, after: "
                  f"{read(song)!r}")
            assert status == 128 + signal.SIGTERM, f"exit status {status}"
            assert read(song) in want, f"the file holds {read(song)!r}, want one of {want!r}"
            assert sorted(os.listdir(tmux.tmp)) == ["err", "song.txt", "terminfo"], \
                os.listdir(tmux.tmp)
        finally:
            tmux.close()


def size_limit(binary):
    """A save past the file-size limit (ulimit -f) is a failed save, told in a box and on the
    way out, not the end of the piano by SIGXFSZ."""
    tmux = Tmux("compfile-limit")
    try:
        song = tmux.path("song.txt")
        start_text = "L4o2c" * 204  # 1020 bytes with its line end; the limit is 1024
        with open(song, "w") as f:
            f.write(start_text + "\n")
        errors = start_piano(tmux, binary, song, before="ulimit -f 1;")
        recording_on(tmux)
        click(tmux, "Command1")
        want_box = "The composition could not be saved: File too large"
        tmux.wait_for_text(want_box, timeout=3.0)
        tmux.keys("Enter")
        tmux.wait_for(lambda: want_box not in tmux.capture().text(), "the box to close")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 1, f"exit status {status}"
        want = f"tunelo: {song}: the composition could not be saved: File too large\n"
        assert read(errors) == want, f"standard error: {read(errors)!r}"
        assert read(song) == start_text + "\n", "the file changed"
        assert sorted(os.listdir(tmux.tmp)) == ["err", "song.txt", "terminfo"], \
            os.listdir(tmux.tmp)
    finally:
        tmux.close()


def second_piano(binary):
    """A second tunelo on the same FILE is refused at start with FILE untouched, the first
    keeps every note; once the first has been killed, its lock blocks nothing."""
    tmux = Tmux("compfile-second")
    again = Tmux("compfile-again")
    try:
        song = tmux.path("song.txt")
        with open(song, "w") as f:
            f.write("L4o2c\n")
        start_piano(tmux, binary, song)
        record_keys(tmux, "Command5")
        wait_for_file(tmux, song, "T200L4o2cL4o2g\n")
        with open(song, "rb") as f:
            before = f.read()
        second = subprocess.run([binary, song], stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=30)
        want = f"tunelo: {song}: in use by another tunelo (pid {tmux.pid()})\n"
        assert (second.returncode, second.stderr) == (1, want), second
        with open(song, "rb") as f:
            assert f.read() == before, "the second piano changed the file"
        click(tmux, "Command19")
        wait_for_file(tmux, song, "T200L4o2cL4o2gL4o4g\n")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 0, f"exit status {status}"
        assert read(song) == "T200L4o2cL4o2gL4o4g\n", f"the file holds {read(song)!r}"

        # A piano killed outright leaves its lock to the kernel, which drops it.
        tmux.tmux("kill-server")
        start_piano(tmux, binary, song)
        os.kill(tmux.pid(), signal.SIGKILL)
        assert tmux.wait_dead() == 128 + signal.SIGKILL
        start_piano(again, binary, song)
        click(again, "Exitbutton")
        assert again.wait_dead() == 0
        assert read(song) == "T200L4o2cL4o2gL4o4g\n", f"the file holds {read(song)!r}"
    finally:
        tmux.close()
        again.close()


def read_only(binary):
    """A file the user may not write (mode 0444 in a folder anyone may write, the piano run
    as nobody): it plays and records, nothing is written, and the exit says so."""
    tmux = Tmux("compfile-readonly")
    try:
        os.chmod(tmux.tmp, 0o755)  # nobody reads the terminfo there
        shared = tmux.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        song = os.path.join(shared, "song.txt")
        with open(song, "w") as f:
            f.write("L4o2c\n")
        os.chmod(song, 0o444)
        errors = start_piano(tmux, binary, song,
                             runner="setpriv --reuid=65534 --regid=65534 --clear-groups")
        wait_for_status(tmux, "song.txt read-only ")
        record_keys(tmux, "Command19")
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 1, f"exit status {status}"
        want = f"tunelo: {song}: read-only: the changes were not saved\n"
        assert read(errors) == want, f"standard error: {read(errors)!r}"
        assert read(song) == "L4o2c\n", f"the file holds {read(song)!r}"
        assert os.stat(song).st_mode & 0o7777 == 0o444
        assert os.listdir(shared) == ["song.txt"], os.listdir(shared)
    finally:
        tmux.close()


def closed_terminal(binary):
    """The terminal closed right after a click has been recorded: the save still due is
    written on the way out."""
    tmux = Tmux("compfile-hangup")
    try:
        song = tmux.path("song.txt")
        start_piano(tmux, binary, song)
        # The note is recorded once the key is up; its save is due a quarter of a second
        # later.
        record_keys(tmux, "Command19")
        pid = tmux.pid()
        tmux.tmux("kill-server")

        def gone():
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return True
            return False

        deadline = time.monotonic() + 5
        while not gone():
            assert time.monotonic() < deadline, "the program goes on without its terminal"
            time.sleep(0.01)
        assert read(song) == "T200L4o4g\n", f"the file holds {read(song)!r}"
    finally:
        tmux.close()


if __name__ == "__main__":
    run_cases({"play_record_clear": play_record_clear, "hand_written": hand_written,
               "hand_written_pulse": lambda binary: hand_written(binary, "pulse"),
               "refused": refused,
               "full_disk": full_disk, "sigterm": sigterm, "closed_terminal": closed_terminal,
               "second_piano": second_piano, "read_only": read_only,
               "size_limit": size_limit},
              sys.argv)
