#!/usr/bin/env python3
"""tunelo's arguments: --help, --version, FILE, --, the usage errors, and the composition
files refused before the screen starts.

Usage: tunelo_cli_test.py PATH/TO/tunelo
"""
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import unittest

BINARY = None
USAGE = ("usage: tunelo [--help | --version | [--touch] [--speaker NAME]\n"
         "              [--output speaker|sound|speaker,sound|midi|midi,sound] [--midi-to PORT]\n"
         "              [--midi-from PORT] [--speaker-device PATH] [--] [FILE]]\n")


def run(*args, cwd=None, stdout=subprocess.PIPE):
    return subprocess.run([BINARY, *args], stdout=stdout, stderr=subprocess.PIPE, text=True,
                          stdin=subprocess.DEVNULL, cwd=cwd, timeout=30)


class Arguments(unittest.TestCase):
    def test_help_and_version(self):
        for args in (["--help"], ["-h"]):
            r = run(*args)
            self.assertEqual((r.returncode, r.stderr), (0, ""), args)
            self.assertTrue(r.stdout.startswith(USAGE), r.stdout)
            self.assertIn("FILE", r.stdout)
            self.assertIn("q   w   e   r   t   y   u   i   o   p   [   ]", r.stdout)
        r = run("--version")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertRegex(r.stdout, r"^tunelo \d+\.\d+\.\d+\n$")

    def test_output_that_cannot_be_written(self):
        for args in (["--help"], ["--version"]):
            with open("/dev/full", "w") as full:
                r = run(*args, stdout=full)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stderr, "tunelo: standard output: No space left on device\n")

    def test_the_wrong_argument_is_named(self):
        cases = [
            (["-x"], "unknown option -x"),
            (["--bogus", "song"], "unknown option --bogus"),
            (["song", "-x"], "unknown option -x"),
            (["one", "two"], "unexpected argument two"),
            (["--help", "--version"], "unexpected argument --version"),
            (["--version", "song"], "unexpected argument song"),
            (["song", "--help"], "unexpected argument --help"),
            (["-"], "unexpected argument -"),
            (["--", "one", "two"], "unexpected argument two"),
            ([""], "the file name is empty"),
            (["--", ""], "the file name is empty"),
        ]
        for args, named in cases:
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertEqual(r.stdout, "", args)
            self.assertEqual(r.stderr, f"tunelo: {named}\n{USAGE}", args)


    def test_resources_it_cannot_have(self):
        # A thread that cannot start (too little address space) is a one-line error. A
        # sanitizer's own shadow memory needs far more than the limit: nothing to see there.
        if os.environ.get("TUNELO_SANITIZE"):
            self.skipTest("a sanitizer build cannot start under an address-space limit")
        r = subprocess.run(["bash", "-c", 'ulimit -v 25000; exec "$0"', BINARY],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=30,
                           env={**os.environ, "SDL_AUDIODRIVER": "dummy"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertRegex(r.stderr, r"^tunelo: [^\n]+\n$")


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def help_keys(text):
    """The keys column of the rows that --help lists after the letter-key picture."""
    rows = text.split("The other keys", 1)[1].split("\n")[1:]
    return [re.split(r"\s{2,}", row.strip())[0] for row in rows if row.startswith("  ")]


def readme_keys():
    """The keys column of the README's table of keys."""
    with open(os.path.join(ROOT, "README.md")) as f:
        lines = f.read().split("| Keys | What they do |\n|---|---|\n", 1)[1].split("\n")
    keys = []
    for line in lines:
        if not line.startswith("|"):
            break
        keys.append(line.split("|")[1].strip())
    return keys


def roff_text(line):
    """A font-macro line of a manual page as it reads: .B joins its words with blanks,
    the alternating macros (.BR, .BI, ...) with nothing."""
    macro, _, rest = line.partition(" ")
    words = shlex.split(rest.replace("\\-", "-"))
    text = (" " if macro in (".B", ".I") else "").join(words)
    return re.sub(r"\\f[BIRP]", "", text)


def man_keys():
    """The tags of the manual page's list of keys (its section The keyboard)."""
    with open(os.path.join(ROOT, "docs", "man", "tunelo.1")) as f:
        section = f.read().split(".SS The keyboard\n", 1)[1]
    lines = re.split(r"^\.S[HS] ", section, maxsplit=1, flags=re.M)[0].split("\n")
    return [roff_text(lines[i + 1]) for i, line in enumerate(lines[:-1]) if line == ".TP"]


class KeyList(unittest.TestCase):
    def test_readme_help_and_manual_page_list_the_same_keys(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        listed = help_keys(r.stdout)
        self.assertIn("F1, F2", listed)
        self.assertIn("Space, Esc", listed)
        self.assertEqual(len(listed), len(set(listed)), listed)
        self.assertEqual(sorted(readme_keys()), sorted(listed), "README.md against --help")
        self.assertEqual(sorted(man_keys()), sorted(listed), "tunelo.1 against --help")


class Files(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tunelo-cli-")
        self.path = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.path, name), "w", newline="") as f:
            f.write(text)

    def test_refused_before_the_screen_starts(self):
        longest = "P8" * 16383 + "P"  # 32,767 characters, the last rest's length to come
        cases = [
            # Music the language refuses, at the column of its error.
            ("song", "L4o2cP4x\n", 8),
            ("song", "T150O3L8CDEFGO7C", 15),
            ("song", "T300CDE", 2),
            ("song", "CDE\nFGA\n", 4),
            ("song", "L4o2cM", 7),
            ("song", "P8" * 16383 + "x", 32767),
            ("-x", "L65o2c", 2),
            # One character too many, with either line end, and far too many; the tempo
            # command comes on top of the limit.
            ("song", longest + "8", None),
            ("song", longest + "8\r\n", None),
            ("song", "T250" + longest + "8", None),
            ("song", longest + "8P8" * 10000, None),
        ]
        for name, text, column in cases:
            self.write(name, text)
            r = run("--", name, cwd=self.path)
            self.assertEqual(r.returncode, 1, text[:20])
            reason = (f"Illegal function call (column {column})" if column else
                      "too long for a composition (more than 32,767 characters)")
            self.assertEqual(r.stderr, f"tunelo: {name}: {reason}\n", text[:20])
            with open(os.path.join(self.path, name), newline="") as f:
                self.assertEqual(f.read(), text, "the file was changed")
        self.assertEqual(sorted(os.listdir(self.path)), ["-x", "song"])

    def test_what_is_not_a_regular_file_is_refused_at_once(self):
        # Each refused before anything opens it: a FIFO with no writer would block.
        os.mkfifo(os.path.join(self.path, "fifo"))
        server = socket.socket(socket.AF_UNIX)
        server.bind(os.path.join(self.path, "socket"))
        os.symlink("fifo", os.path.join(self.path, "link"))
        try:
            for name in ("fifo", "socket", "link", "/dev/stdin", "/dev/tty", "/dev/null"):
                r = run(name, cwd=self.path)
                self.assertEqual((r.returncode, r.stderr),
                                 (1, f"tunelo: {name}: not a regular file\n"), name)
        finally:
            server.close()

    def test_a_missing_folder_is_refused_at_start(self):
        for name, folder in (("no/such/dir/song", "no/such/dir"), ("gone/song", "gone")):
            r = run(name, cwd=self.path)
            self.assertEqual((r.returncode, r.stderr),
                             (1, f"tunelo: {name}: folder {folder} does not exist\n"), name)
        self.assertEqual(os.listdir(self.path), [])

    def test_a_link_another_user_planted_in_a_shared_folder_is_refused(self):
        if os.geteuid() != 0:
            if os.environ.get("CI") == "true":
                self.fail("this test runs as root (links owned by another user)")
            self.skipTest("needs root")
        shared = os.path.join(self.path, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        self.write("victim", "L4o2c\n")
        link = os.path.join(shared, "song")
        os.symlink(os.path.join(self.path, "victim"), link)
        os.lchown(link, 65534, -1)
        r = run(link)
        self.assertEqual((r.returncode, r.stderr), (1, f"tunelo: {link}: not following {link}: "
                                                       "a link another user owns in a shared "
                                                       "sticky folder\n"))

    def test_a_file_that_cannot_be_read(self):
        os.mkdir(os.path.join(self.path, "folder"))
        r = run("folder", cwd=self.path)
        self.assertEqual((r.returncode, r.stderr), (1, "tunelo: folder: Is a directory\n"))


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
