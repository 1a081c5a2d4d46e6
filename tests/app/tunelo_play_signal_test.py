#!/usr/bin/python3
"""tunelo-play ends on SIGINT, SIGTERM, SIGHUP and the other signals that end a program
(SIGUSR1, SIGALRM, a real-time one) with status 128 + n, at once rather than at
the end of the tune, while it plays through SDL's dummy driver; and on every signal whose
default ends a program (128 + n, or by the signal itself for one that dumps core) while it
renders a WAV file (reading its music from a pipe that stays open), which then leaves no
file behind, not under the target's name nor under a temporary one.

usage: tunelo_play_signal_test.py PATH/TO/tunelo-play
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

from harness.signals import dumps_core, ending_signals, name as signal_name

# How long a signalled program may take to end: generous (a sanitizer build delivers a
# signal only at its next call into the C library, up to a second later); the tune lasts
# far longer.
BOUND = 2.0
# Four whole notes at tempo 32: about 31 s.
LONG_TUNE = "t32 l1 o2 c d e f"


def ends_on(signum, command, env, cwd, stdin=None, settle=0.5):
    proc = subprocess.Popen(command, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    time.sleep(settle)  # playing, or rendering and waiting for the next line
    if proc.poll() is not None:
        return [f"{command}: ended before the signal with {proc.returncode}: "
                f"{proc.stderr.read().decode()}"]
    sent = time.monotonic()
    proc.send_signal(signum)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return [f"{signal_name(signum)}: still running 10 s after the signal"]
    took = time.monotonic() - sent
    problems = []
    # One that dumps core still ends the program by that signal, once its files are whole.
    want = -signum if dumps_core(signum) else 128 + signum
    if proc.returncode != want:
        problems.append(f"{signal_name(signum)}: status {proc.returncode}, want {want}")
    if took > BOUND:
        problems.append(f"{signal_name(signum)}: ended {took:.2f} s after the signal")
    print(f"{signal_name(signum)} {' '.join(command[1:])[:40]}: status "
          f"{proc.returncode} after {took * 1000:.0f} ms")
    return problems


def main():
    binary = os.path.abspath(sys.argv[1])
    problems = []
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    with tempfile.TemporaryDirectory() as folder:
        played = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGALRM,
                  signal.SIGRTMIN)
        # Rendering under every signal whose default ends a program (found by raising each
        # in a child); playing under a few of them.
        for signum in ending_signals():
            if signum in played:
                problems += ends_on(signum, [binary, LONG_TUNE], env, folder)
            # Rendering: the first line is rendered, the second never comes.
            read, write = os.pipe()
            os.write(write, b"t255 l64 c d e f g\n")
            problems += ends_on(signum, [binary, "-o", "song.wav"], env, folder, stdin=read)
            os.close(read)
            os.close(write)
            left = os.listdir(folder)
            if left:
                problems.append(f"{signal_name(signum)} while rendering left {left}")
                for name in left:
                    os.unlink(os.path.join(folder, name))
        # A file-size limit: the error line and status 1, not SIGXFSZ, and nothing left.
        limited = subprocess.run(["bash", "-c", 'ulimit -f 8; exec "$@"', "bash", binary, "-o",
                                  "song.wav", "l1 o2 c d e f g a b"], env=env, cwd=folder,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
        if (limited.returncode, limited.stderr) != (1, "tunelo-play: song.wav: File too large\n"):
            problems.append(f"under ulimit -f: status {limited.returncode}, {limited.stderr!r}")
        if os.listdir(folder):
            problems.append(f"under ulimit -f: left {os.listdir(folder)}")
    for p in problems:
        print("FAILED:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
