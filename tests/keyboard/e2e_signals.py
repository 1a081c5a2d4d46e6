#!/usr/bin/python3
"""The real tunelo in tmux, ended while a key's note sounds, with the PulseAudio stream or
SDL's disk driver: by SIGTERM, SIGINT or SIGHUP 0.15 s into the note, by a closed terminal,
by SIGQUIT, SIGABRT or SIGXCPU, and by a signal sent to one of its other threads. Each time
the note is in FILE and the terminal is as it was (normal screen, mouse reporting off).

    e2e_signals.py CASE PATH/TO/tunelo      CASE: WAY_DEVICE, e.g. sigterm_pulse
"""

import ctypes
import os
import shlex
import signal
import sys
import time

from harness.piano import CONTROLS, capture, click, lit
from harness.tmux import Tmux, require_tools, run_cases

NOTE = "L4o2c\n"  # Command1 at the start's note length, a quarter: half a second at 120


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


class Device:
    """The sound device of a case: a PulseAudio server of the test's own, or SDL's disk
    driver writing into the test's folder."""

    def __init__(self, kind, tmux):
        self.pulse = None
        if kind == "pulse":
            require_tools("pulseaudio", "pactl")
            from harness.pulse import Pulse
            self.pulse = Pulse(tmux.tmp)
            self.env = {"XDG_RUNTIME_DIR": self.pulse.run_dir, "HOME": self.pulse.home,
                        "PULSE_SERVER": f"unix:{self.pulse.socket}",
                        "SDL_AUDIODRIVER": "pulseaudio"}
        else:
            self.env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": tmux.path("sound.raw")}

    def close(self):
        if self.pulse:
            self.pulse.close()


def start(tmux, binary, song, device):
    errors = tmux.path("err")
    # No core file from the signals that would leave one.
    tmux.start([], shell=f"ulimit -c 0; exec {shlex.quote(binary)} {shlex.quote(song)} "
                         f"2>{errors}", env=device.env)
    tmux.wait_for_text("Record")


def into_a_note(tmux):
    """Recording on, Command1 clicked, and 0.15 s of its note gone by."""
    click(tmux, "Recordbutton")
    tmux.wait_for(lambda: "ON" in capture(tmux).text(), "the recording indicator ON")
    click(tmux, "Command1")
    tmux.wait_for(lambda: "Command1" in lit(capture(tmux)), "Command1 pressed")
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
        device = Device(device_kind, tmux)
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


CASES = {f"{way}_{device}": (lambda w, d: lambda binary: ended(w, d, binary))(way, device)
         for way in ("sigterm", "sigint", "sighup", "closed", "thread")
         for device in ("pulse", "disk")}
CASES.update({f"{way}_disk": (lambda w: lambda binary: ended(w, "disk", binary))(way)
              for way in ("sigquit", "sigabrt", "sigxcpu")})

if __name__ == "__main__":
    run_cases(CASES, sys.argv)
