"""A JACK server of the test's own (the dummy back-end), and JACK's example clients as
MIDI peers.

Jack starts `jackd --no-realtime -d dummy -r 48000 -p 128` under a server name of its own
(-n), so that tests in parallel never meet; its env sets JACK_DEFAULT_SERVER to it for the
programs the test runs. It ends the server by its pid. The names come from a few slots,
each held with a lock while its server runs: JACK keeps every server name in a registry of
eight, and frees the entry of a server that did not unregister only when its name comes
again. MidiDump reads a port with
`jack_midi_dump -a` (each event with its frame, counted in the periods it was called for),
or with tests/support's jack-frames (each event on the server's frame clock, which a period
the server skipped under load does not set back); MidiSeq plays notes with `jack_midiseq`.
"""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from harness.tmux import require_tools

PRIVATE_MARK = "TUNELO_JACK_PRIVATE"


def run_in_private_jack_world():
    """Runs this script again (once) in a mount and IPC namespace of its own with a fresh
    /dev/shm, so that its JACK server and peers share nothing with any other. A jackd that
    was killed leaves its registry and its metadata store's locks in the machine's /dev/shm
    and SysV IPC, and every later server then hangs at start. Where namespaces cannot be
    had, the script goes on in the machine's own."""
    if os.environ.get(PRIVATE_MARK) or not shutil.which("unshare"):
        return
    user = [] if os.geteuid() == 0 else ["--map-root-user"]
    inner = 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"'
    command = (["unshare", "--mount", "--ipc", "--propagation", "private"] + user +
               ["sh", "-c", inner, "sh", sys.executable] + sys.argv)
    env = dict(os.environ, **{PRIVATE_MARK: "1"})
    probe = subprocess.run(command[:len(command) - 2 - len(sys.argv)] + ["true"], env=env,
                           capture_output=True)
    if probe.returncode != 0:
        return
    os.execvpe(command[0], command, env)

RATE = 48000
PERIOD = 128
SLOTS = 6  # of the registry's eight, a couple left for servers of the machine's own


def _end(process):
    """Ends a peer by its pid: SIGTERM, and SIGKILL for one that hangs (a client whose server
    went away may hang in its own close)."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _wait(what, until, timeout=20, step=0.02):
    deadline = time.monotonic() + timeout
    while not until():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


# A look at the server's ports is a client of its own (jack_lsp): looked at seldom, so that
# clients coming and going do not crowd the server's periods.
LOOK_STEP = 0.2


class Jack:
    """jackd with the dummy back-end, under a name of its own."""

    def __init__(self, tmp):
        require_tools("jackd", "jack_lsp", "jack_midi_dump", "jack_midiseq")
        self.tmp = tmp
        self.slot = self._take_slot()
        self.name = f"tunelo-test-{self.slot_number}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1",
                        JACK_NO_START_SERVER="1")
        self.log = open(os.path.join(tmp, self.name + ".log"), "wb")
        self.process = None
        self.start()

    def _take_slot(self):
        """A lock file held for as long as the server runs: the first slot free, waiting
        for one when all are taken."""
        deadline = time.monotonic() + 120
        while True:
            for n in range(SLOTS):
                f = open(f"/tmp/tunelo-jack-slot-{os.getuid()}-{n}.lock", "w")
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    f.close()
                    continue
                self.slot_number = n
                return f
            if time.monotonic() > deadline:
                raise AssertionError("no JACK server slot came free")
            time.sleep(0.2)

    def start(self):
        """Starts the server (again, after stop()) and waits until it answers."""
        self.process = subprocess.Popen(
            ["jackd", "-n", self.name, "--no-realtime", "-d", "dummy", "-r", str(RATE), "-p",
             str(PERIOD)], env=self.env, stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        try:
            _wait("the JACK server", lambda: self.answers() or self.process.poll() is not None,
                  step=LOOK_STEP)
        except BaseException:
            self.stop()  # a server that never answered is ended, not left behind
            raise
        if self.process.poll() is not None:
            raise AssertionError("jackd ended at once: " + open(self.log.name).read())

    def answers(self):
        return subprocess.run(["jack_lsp"], env=self.env, capture_output=True,
                              timeout=20).returncode == 0

    def ports(self):
        r = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=20)
        return r.stdout.split() if r.returncode == 0 else []

    def connections(self, port):
        r = subprocess.run(["jack_lsp", "-c", port], env=self.env, capture_output=True,
                           text=True, timeout=20)
        return [line.strip() for line in r.stdout.splitlines()[1:]]

    def wait_for_connection(self, port, peer, timeout=20):
        _wait(f"{peer} connected to {port}", lambda: peer in self.connections(port), timeout,
              LOOK_STEP)

    def wait_for_port(self, port, timeout=20):
        _wait("JACK port " + port, lambda: port in self.ports(), timeout, LOOK_STEP)

    def stop(self):
        if self.process:
            _end(self.process)
        self.process = None

    def close(self):
        self.stop()
        self.log.close()
        self.slot.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


EVENT = re.compile(r"^\s*(\d+): ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})")


class MidiDump:
    """jack_midi_dump -a (or the reader given, jack-frames) as client NAME: the events read,
    as (frame, status, note, velocity)."""

    def __init__(self, jack, name="dump", reader=None):
        self.jack, self.port = jack, name + ":input"
        self.path = os.path.join(jack.tmp, name + ".txt")
        self.out = open(self.path, "wb")
        command = [reader, name] if reader else ["stdbuf", "-oL", "jack_midi_dump", "-a", name]
        self.process = subprocess.Popen(command,
                                        env=jack.env, stdout=self.out, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        jack.wait_for_port(self.port)

    def events(self):
        with open(self.path) as f:
            found = [EVENT.match(line) for line in f]
        return [(int(m[1]), int(m[2], 16) & 0xF0, int(m[3], 16), int(m[4], 16))
                for m in found if m]

    def wait_for(self, count, timeout=30):
        _wait(f"{count} MIDI events", lambda: len(self.events()) >= count, timeout)
        return self.events()

    def close(self):
        _end(self.process)
        self.out.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class MidiSeq:
    """jack_midiseq as client NAME: a loop of LOOP frames, (start, note, frames) notes."""

    def __init__(self, jack, name, loop, notes):
        self.port = name + ":out"
        args = ["jack_midiseq", name, str(loop)]
        for start, note, length in notes:
            args += [str(start), str(note), str(length)]
        self.process = subprocess.Popen(args, env=jack.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        jack.wait_for_port(self.port)

    def close(self):
        _end(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
