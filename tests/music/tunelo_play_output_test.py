#!/usr/bin/python3
"""tunelo-play's files and streams: what -o and --midi do to every kind of target, -o -,
and the exit statuses and messages of file, input and output errors.

Usage: tunelo_play_output_test.py PATH/TO/tunelo-play
Needs root (device nodes, a tiny tmpfs, running as nobody): without it the cases that
need it are skipped, and with CI=true they fail.
"""
import contextlib
import os
import pathlib
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

BINARY = None
CI = os.environ.get("CI") == "true"
ROOT = os.geteuid() == 0
NOBODY = 65534
TUNE = "t200 l8 o2 cdefgab"
LONG_TUNE = "t255 l64 ml" + " o2c o6b" * 400  # about 2.5 s: 235 KB of WAV at 48 kHz
FORMATS = {"wav": "-o", "mid": "--midi"}


_public_binary = None


def public_binary():
    """A copy of the program that another user may run: the build tree may lie in a
    folder that only its owner can enter."""
    global _public_binary
    if _public_binary is None:
        folder = tempfile.mkdtemp(prefix="tunelo-play-bin.")
        os.chmod(folder, 0o755)
        _public_binary = os.path.join(folder, "tunelo-play")
        shutil.copy2(BINARY, _public_binary)
        os.chmod(_public_binary, 0o755)
    return _public_binary


def run(*args, user=None):
    binary, extra = BINARY, {}
    if user is not None:
        binary, extra = public_binary(), {"user": user, "group": user, "extra_groups": []}
    return subprocess.run([binary, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60, **extra)


def need_root(test):
    if not ROOT:
        if CI:
            test.fail("needs root (mknod, mount, running as nobody)")
        test.skipTest("needs root")


def reader(path, server=None):
    """Reads a FIFO, or what one connection to a listening socket sends, in a thread; the
    bytes are in .data once it is joined."""
    class Reader(threading.Thread):
        data = b""

        def run(self):
            if server is None:
                with open(path, "rb") as f:
                    self.data = f.read()
                return
            with server, server.accept()[0] as conn:
                while chunk := conn.recv(65536):
                    self.data += chunk

    r = Reader(daemon=True)
    r.start()
    return r


def streamed(data):
    """A WAV file as it goes to a stream: the sizes unknown."""
    if data[:4] != b"RIFF":
        return data
    return data[:4] + b"\xff\xff\xff\xff" + data[8:40] + b"\xff\xff\xff\xff" + data[44:]


class Targets(unittest.TestCase):
    """Each target kind, for a WAV and a MIDI file alike."""

    def setUp(self):
        self.old_umask = os.umask(0o022)
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="tunelo-play-out-"))
        os.chmod(self.dir, 0o755)
        self.reference = {}
        for ext, option in FORMATS.items():
            path = self.dir / f"reference.{ext}"
            r = run(option, path, TUNE)
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            self.reference[ext] = path.read_bytes()
            path.unlink()

    def tearDown(self):
        os.umask(self.old_umask)
        subprocess.run(["chmod", "-R", "u+rwx", self.dir])
        subprocess.run(["rm", "-rf", self.dir])

    def names(self, folder=None):
        return sorted(os.listdir(folder or self.dir))

    def test_replaced_atomically(self):
        # setup(dir) -> target; then where the data lands, its mode, and what else holds.
        cases = [
            ("missing file", lambda d: d / "out", "out", 0o644),
            ("regular file keeps its mode", lambda d: old(d / "out", 0o640), "out", 0o640),
            ("symbolic link: its file is replaced", lambda d: link(d / "real", d / "out"),
             "real", 0o600),
        ]
        if ROOT:  # root may write any file, as the shell's > does
            cases.append(("read-only file in a writable folder, for root",
                          lambda d: old(d / "out", 0o440), "out", 0o440))
        for ext, option in FORMATS.items():
            for name, setup, lands, mode in cases:
                with self.subTest(name, format=ext):
                    target = setup(self.dir)
                    before = self.names()
                    landing = self.dir / lands
                    inode = landing.stat().st_ino if landing.exists() else None
                    owner = (landing.stat().st_uid, landing.stat().st_gid) if inode else None
                    r = run(option, target, TUNE)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(landing.read_bytes(), self.reference[ext])
                    self.assertEqual(stat.S_IMODE(landing.stat().st_mode), mode)
                    if inode is not None:
                        self.assertNotEqual(landing.stat().st_ino, inode, "a new file")
                        self.assertEqual((landing.stat().st_uid, landing.stat().st_gid), owner)
                    if target.name != lands:
                        self.assertTrue(target.is_symlink(), "the link stays a link")
                    self.assertEqual(self.names(), sorted(set(before) | {lands}),
                                     "no temporary left")
                    for n in self.names():
                        (self.dir / n).unlink()

    def test_other_targets_are_written_directly(self):
        need_root(self)
        for ext, option in FORMATS.items():
            for kind in ("character device", "fifo", "socket"):
                with self.subTest(kind, format=ext):
                    target = self.dir / "target"
                    if kind == "character device":
                        os.mknod(target, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # /dev/null
                        r = run(option, target, TUNE)
                        got = None
                    else:
                        server = None
                        if kind == "fifo":
                            os.mkfifo(target)
                        else:
                            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                            server.bind(str(target))
                            server.listen(1)
                        t = reader(target, server)
                        r = run(option, target, TUNE)
                        t.join(10)
                        got = t.data
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    before = os.stat(target)
                    self.assertEqual(stat.S_IFMT(before.st_mode),
                                     {"character device": stat.S_IFCHR, "fifo": stat.S_IFIFO,
                                      "socket": stat.S_IFSOCK}[kind], "never replaced")
                    if got is not None:
                        self.assertEqual(got, streamed(self.reference[ext]))
                    self.assertEqual(self.names(), ["target"])
                    target.unlink()

    def test_writable_file_in_a_closed_folder_is_written_in_place(self):
        need_root(self)
        for ext, option in FORMATS.items():
            with self.subTest(format=ext):
                folder = self.dir / "closed"
                folder.mkdir()
                target = old(folder / "out", 0o666)
                inode = target.stat().st_ino
                os.chmod(folder, 0o555)
                r = run(option, target, TUNE, user=NOBODY)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(target.read_bytes(), self.reference[ext])
                self.assertEqual(target.stat().st_ino, inode)
                self.assertEqual(stat.S_IMODE(target.stat().st_mode), 0o666)
                self.assertEqual(self.names(folder), ["out"])
                os.chmod(folder, 0o755)
                subprocess.run(["rm", "-rf", folder])

    def test_errors_leave_every_target_as_it_was(self):
        # setup(dir) -> target; music; status; the message after "tunelo-play: ".
        cases = [
            ("folder", lambda d: folder(d / "out"), TUNE, 1, "{}: Is a directory"),
            ("missing folder", lambda d: d / "none" / "out", TUNE, 1,
             "{}: No such file or directory"),
            ("full device", lambda d: pathlib.Path("/dev/full"), TUNE, 1,
             "{}: No space left on device"),
            ("music error, new file", lambda d: d / "out", "cde,", 255,
             "Illegal function call (argument 1, column 4)"),
            ("music error, old file", lambda d: old(d / "out", 0o644), "cde,", 255,
             "Illegal function call (argument 1, column 4)"),
        ]
        for ext, option in FORMATS.items():
            for name, setup, music, status, message in cases:
                with self.subTest(name, format=ext):
                    target = setup(self.dir)
                    before = self.names()
                    content = target.read_bytes() if target.is_file() else None
                    r = run(option, target, music)
                    self.assertEqual(r.returncode, status)
                    self.assertEqual(r.stderr.decode(),
                                     "tunelo-play: " + message.format(target) + "\n")
                    self.assertEqual(self.names(), before)
                    if content is not None:
                        self.assertEqual(target.read_bytes(), content)
                    subprocess.run(["rm", "-rf", *[self.dir / n for n in self.names()]])

    def test_a_file_the_user_may_not_write_is_refused_as_the_shells_redirection_is(self):
        need_root(self)
        os.chmod(self.dir, 0o777)  # the folder would take a new file from nobody
        for ext, option in FORMATS.items():
            for mode in (0o444, 0o644):
                with self.subTest(format=ext, mode=oct(mode)):
                    target = old(self.dir / "out", mode)
                    os.chown(target, 0, 0)
                    content, inode = target.read_bytes(), target.stat().st_ino
                    r = run(option, target, TUNE, user=NOBODY)
                    self.assertEqual((r.returncode, r.stderr.decode()),
                                     (1, f"tunelo-play: {target}: Permission denied\n"))
                    self.assertEqual((target.read_bytes(), target.stat().st_ino),
                                     (content, inode))
                    self.assertEqual(self.names(), ["out"], "no temporary left")
                    target.unlink()

    def test_closed_folder_refuses_a_new_file(self):
        need_root(self)
        folder = self.dir / "closed"
        folder.mkdir(mode=0o555)
        r = run("-o", folder / "out", TUNE, user=NOBODY)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), f"tunelo-play: {folder}/out: Permission denied\n")
        self.assertEqual(self.names(folder), [])

    def test_full_disk_leaves_the_old_file_and_no_temporary(self):
        need_root(self)
        disk = self.dir / "disk"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            if CI:
                self.fail(f"cannot mount a tmpfs: {mounted.stderr}")
            self.skipTest(f"cannot mount a tmpfs: {mounted.stderr}")
        try:
            target = old(disk / "out.wav", 0o644)
            r = run("-o", target, LONG_TUNE)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(),
                             f"tunelo-play: {target}: No space left on device\n")
            self.assertEqual(target.read_bytes(), b"old")
            self.assertEqual(self.names(disk), ["out.wav"])
        finally:
            subprocess.run(["umount", disk])


class StandardStreams(unittest.TestCase):
    def test_files_to_standard_output(self):
        with tempfile.TemporaryDirectory() as d:
            for ext, option in FORMATS.items():
                with self.subTest(format=ext):
                    path = pathlib.Path(d) / f"t.{ext}"
                    self.assertEqual(run(option, path, TUNE).returncode, 0)
                    r = run(option, "-", TUNE)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(r.stdout, streamed(path.read_bytes()))

    def test_statuses_and_messages(self):
        # args; stdin; descriptors closed; status; standard error.
        cases = [
            (["--events", "c"], None, (1,), 1, "standard output: Bad file descriptor"),
            (["-o", "-", "c"], None, (1,), 1, "standard output: Bad file descriptor"),
            (["--midi", "-", "c"], None, (1,), 1, "standard output: Bad file descriptor"),
            (["--events", "c"], "/dev/full", (), 1, "standard output: No space left on device"),
            (["--help"], "/dev/full", (), 1, "standard output: No space left on device"),
            (["--version"], "/dev/full", (), 1, "standard output: No space left on device"),
            (["--version"], None, (1,), 1, "standard output: Bad file descriptor"),
            (["--events"], "<folder", (), 1, "standard input: Is a directory"),
            (["--events"], None, (0,), 1, "standard input: Bad file descriptor"),
            (["--midi", "/dev/null"], "<folder", (), 1, "standard input: Is a directory"),
            (["--events", "c,"], None, (), 255, "Illegal function call (argument 1, column 2)"),
        ]
        for args, redirect, close, status, message in cases:
            with self.subTest(args=args, redirect=redirect, close=close):
                with contextlib.ExitStack() as stack:
                    stdin, stdout = subprocess.DEVNULL, subprocess.DEVNULL
                    if redirect == "<folder":
                        stdin = os.open(tempfile.gettempdir(), os.O_RDONLY)
                        stack.callback(os.close, stdin)
                    elif redirect:
                        stdout = stack.enter_context(open(redirect, "wb"))
                    r = subprocess.run([BINARY, *args], stdin=stdin, stdout=stdout,
                                       stderr=subprocess.PIPE, timeout=30,
                                       preexec_fn=lambda: [os.close(fd) for fd in close])
                self.assertEqual(r.returncode, status)
                self.assertEqual(r.stderr.decode(), "tunelo-play: " + message + "\n")

    def test_a_write_error_stops_the_reading(self):
        # Endless input into a closed standard output: the first write fails, the program
        # ends with it instead of reading on.
        yes = subprocess.Popen(["yes", "l64 c"], stdout=subprocess.PIPE)
        try:
            r = subprocess.run([BINARY, "--events"], stdin=yes.stdout, stderr=subprocess.PIPE,
                               preexec_fn=lambda: os.close(1), timeout=30)
        finally:
            yes.kill()
            yes.wait()
            yes.stdout.close()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"tunelo-play: standard output: Bad file descriptor\n")


def old(path, mode):
    path.write_bytes(b"old")
    os.chmod(path, mode)
    if ROOT:
        os.chown(path, NOBODY, NOBODY)  # someone else's: the owner must stay
    return path


def link(real, path):
    real.write_bytes(b"old")
    os.chmod(real, 0o600)
    path.symlink_to(real.name)
    return path


def folder(path):
    path.mkdir()
    (path / "inside").write_bytes(b"kept")
    return path


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    try:
        unittest.main(verbosity=2)
    finally:
        if _public_binary:
            shutil.rmtree(os.path.dirname(_public_binary), ignore_errors=True)
