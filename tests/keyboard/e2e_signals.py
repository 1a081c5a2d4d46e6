#!/usr/bin/python3
"""The real tunelo in tmux, ended while a key's note sounds, with the PulseAudio stream or
SDL's disk driver: by SIGTERM, SIGINT or SIGHUP 0.15 s into the note, by a closed terminal,
by SIGQUIT, SIGABRT or SIGXCPU, by a signal sent to one of its other threads, and by each
signal whose default ends a program (the whole list, with a stand-in PC speaker beside the
sound device). Each time the note is in FILE and the terminal is as it was (normal screen,
mouse reporting off).
And suspended by SIGTSTP and resumed by SIGCONT, with nothing lost.

    e2e_signals.py CASE PATH/TO/tunelo      CASE: WAY_DEVICE, e.g. sigterm_pulse
"""

import ctypes
import os
import signal
import struct
import subprocess
import sys
import time

from harness.piano import (capture, click, notes, piano_pid, pitch, read, record_keys,
                           start_piano, wait_lit)
from harness.pulse import Device
from harness.signals import ending_signals, name as signal_name
from harness.tmux import Tmux, run_cases

NOTE = "T200L4o2c\n"  # Command1 at the start's note length, a quarter: half a second at 120


def start(tmux, binary, song, device, under_shell=False):
    """The program in the pane, or under a shell there (tmux lets no process of its own
    stay stopped: it continues it), with no core file from the signals that leave one;
    its pid."""
    start_piano(tmux, binary, song, env=device.env, before="ulimit -c 0;",
                under_shell=under_shell)
    return piano_pid(tmux) if under_shell else tmux.pid()


def into_a_note(tmux):
    """Recording on, Command1 clicked, and 0.15 s of its note gone by."""
    record_keys(tmux, "Command1", until="pressed")
    time.sleep(0.15)


def terminal_given_back(tmux):
    modes = tmux.display("#{alternate_on}|#{mouse_any_flag}|#{mouse_button_flag}|"
                         "#{mouse_sgr_flag}")
    assert modes == "0|0|0|0", f"alternate screen and mouse modes after the end: {modes}"


def wait_gone(pid):
    deadline = time.monotonic() + 5
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        assert time.monotonic() < deadline, "the program goes on without its terminal"
        time.sleep(0.01)


def blocked(pid, tid):
    """The signals a thread blocks, by number."""
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        line = next(line for line in f if line.startswith("SigBlk:"))
    mask = int(line.split()[1], 16)
    return {n for n in range(1, 65) if mask & (1 << (n - 1))}


def thread_signal(pid):
    """Every thread but the main one blocks the terminating signals; SIGUSR1, which ends
    the program too, goes to a thread that does not block it (a sound library's thread may
    set its own mask), else to the process. The signal's number."""
    tids = [int(t) for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid]
    assert tids, "the program runs one thread only"
    terminating = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT}
    for tid in tids:
        missing = terminating - blocked(pid, tid)
        assert not missing, f"thread {tid} does not block {sorted(missing)}"
    open_to = [tid for tid in tids if signal.SIGUSR1 not in blocked(pid, tid)]
    print(f"threads: {len(tids) + 1}, not blocking SIGUSR1: {len(open_to)}")
    if open_to:
        tgkill(pid, open_to[0], signal.SIGUSR1)
    else:
        os.kill(pid, signal.SIGUSR1)
    return signal.SIGUSR1


def tgkill(pid, tid, signal_number):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(234, pid, tid, signal_number) != 0:  # SYS_tgkill on x86-64
        raise OSError(ctypes.get_errno(), "tgkill")


def ended(way, device_kind, binary):
    tmux = Tmux(f"signals-{way}")
    device = None
    try:
        device = Device(device_kind, tmux.tmp)
        song = tmux.path("song.txt")
        start(tmux, binary, song, device)
        into_a_note(tmux)
        pid = tmux.pid()
        if way == "closed":
            tmux.tmux("kill-server")
            wait_gone(pid)
        else:
            if way == "thread":
                number = thread_signal(pid)
            else:
                number = {"sigterm": signal.SIGTERM, "sigint": signal.SIGINT,
                          "sighup": signal.SIGHUP, "sigquit": signal.SIGQUIT,
                          "sigabrt": signal.SIGABRT, "sigxcpu": signal.SIGXCPU}[way]
                os.kill(pid, number)
            status = tmux.wait_dead()
            assert status == 128 + number, f"exit status {status}, want {128 + number}"
            terminal_given_back(tmux)
            # Nothing was drawn once the terminal had been given back.
            assert "Record" not in tmux.history(), "the piano drawn after the end:\n" + \
                tmux.history()
        assert read(song) == NOTE, f"FILE holds {read(song)!r}, want {NOTE!r}"
    finally:
        tmux.close()
        if device:
            device.close()


SPEAKER_RECORD = struct.Struct("qqHHi")  # struct input_event: the tones a stand-in speaker got


def speaker_tones(path):
    with open(path, "rb") as f:
        data = f.read()
    return [SPEAKER_RECORD.unpack_from(data, i)[4]
            for i in range(0, len(data) - len(data) % SPEAKER_RECORD.size, SPEAKER_RECORD.size)]


def every_signal(device_kind, binary):
    """Each signal whose default ends a program (found by raising each in a child, not from
    the program's list), sent while a recorded note sounds through the sound device and a
    stand-in PC speaker: status 128 + n, the terminal given back, the speaker silent, and
    FILE holding the note, as music that loads."""
    player = os.path.join(os.path.dirname(binary), "tunelo-play")
    device = Device(device_kind, Tmux("signals-every-device").tmp)
    failures = []
    try:
        for number in ending_signals():
            tmux = Tmux(f"signals-every-{number}")
            try:
                song, speaker = tmux.path("song.txt"), tmux.path("speaker")
                open(speaker, "wb").close()
                errors = start_piano(tmux, binary, "--output", "speaker,sound",
                                     "--speaker-device", speaker, song, env=device.env,
                                     before="ulimit -c 0;")
                try:
                    into_a_note(tmux)
                except AssertionError as error:
                    raise AssertionError(f"{signal_name(number)}: {error}\n"
                                         f"standard error: {read(errors)!r}") from None
                status_line = capture(tmux).chars[24].rstrip()
                os.kill(tmux.pid(), number)
                status = tmux.wait_dead()
                text = read(song)
                loads = subprocess.run([player, "--events", (text or "").rstrip("\n")], capture_output=True,
                                       text=True, timeout=60).returncode
                tones = speaker_tones(speaker)
                print(f"{signal_name(number)}: status {status}, FILE {text!r} "
                      f"(tunelo-play --events: {loads}), speaker {tones[-1:]}, "
                      f"status line before: {status_line!r}")
                problems = []
                if status != 128 + number:
                    problems.append(f"exit status {status}")
                if text != NOTE or loads != 0:
                    problems.append(f"FILE holds {text!r} (loads: {loads})")
                if not tones or tones[-1] != 0:
                    problems.append(f"the speaker left at {tones[-1:]}")
                try:
                    terminal_given_back(tmux)
                except AssertionError as error:
                    problems.append(str(error))
                if problems:
                    failures.append(f"{signal_name(number)}: {'; '.join(problems)}")
            finally:
                tmux.close()
    finally:
        device.close()
    assert not failures, "\n".join(failures)


def stopped(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def tty_modes(tmux):
    tty = tmux.display("#{pane_tty}")
    return subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True,
                          check=True).stdout.split()


def suspended(device_kind, binary):
    """SIGTSTP while a note is recorded: the terminal given back and the process stopped;
    SIGCONT: the piano drawn again, and a key sounds and is recorded after the first."""
    tmux = Tmux(f"suspend-{device_kind}")
    device = None
    try:
        device = Device(device_kind, tmux.tmp)
        device.record()
        song = tmux.path("song.txt")
        pid = start(tmux, binary, song, device, under_shell=True)
        into_a_note(tmux)
        os.kill(pid, signal.SIGTSTP)
        tmux.wait_for(lambda: stopped(pid), "the program to stop")
        terminal_given_back(tmux)
        modes = tty_modes(tmux)
        assert "icanon" in modes and "echo" in modes, f"the terminal while stopped: {modes}"
        assert "Record" not in tmux.capture().text(), "the piano still on the screen"
        os.kill(pid, signal.SIGCONT)
        tmux.wait_for(lambda: tmux.display("#{alternate_on}|#{mouse_sgr_flag}") == "1|1",
                      "the alternate screen and mouse reporting again")
        tmux.wait_for_text("Record")
        wait_lit(tmux, "Command1", lit_now=False)
        click(tmux, "Command5")
        wait_lit(tmux, "Command5")
        wait_lit(tmux, "Command5", lit_now=False)
        click(tmux, "Exitbutton")
        status = tmux.wait_dead()
        assert status == 0, f"exit status {status}"
        assert read(song) == "T200L4o2cL4o2g\n", f"FILE holds {read(song)!r}"
        samples = device.samples()
        found = notes(samples)
        assert found, "nothing sounded"
        last = pitch(samples, *found[-1])
        assert abs(last - 392) < 392 * 0.006, f"the last note sounds at {last:.1f} Hz, want 392"
    finally:
        tmux.close()
        if device:
            device.close()


CASES = {f"{way}_{device}": (lambda w, d: lambda binary: ended(w, d, binary))(way, device)
         for way in ("sigterm", "sigint", "sighup", "closed", "thread")
         for device in ("pulse", "disk")}
CASES.update({f"{way}_disk": (lambda w: lambda binary: ended(w, "disk", binary))(way)
              for way in ("sigquit", "sigabrt", "sigxcpu")})
CASES.update({f"every_{device}": (lambda d: lambda binary: every_signal(d, binary))(device)
              for device in ("pulse", "disk")})
CASES.update({f"suspend_{device}": (lambda d: lambda binary: suspended(d, binary))(device)
              for device in ("pulse", "disk")})

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
