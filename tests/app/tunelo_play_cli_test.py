#!/usr/bin/env python3
"""tunelo-play on the command line: --events output, music errors, options. Files and
streams are tests/music/tunelo_play_output_test.py's.

Usage: tunelo_play_cli_test.py PATH/TO/tunelo-play
"""
import pathlib
import subprocess
import sys
import unittest

BINARY = None
DATA = pathlib.Path(__file__).resolve().parent.parent / "data"


def run(*args, stdin=""):
    return subprocess.run([BINARY, *args], input=stdin, capture_output=True, text=True,
                          timeout=60)


def entries(*notes):
    return "".join(f"{k} {t} {d}\n" for k, t, d in notes)


C2 = [(1, 262, 4554), (0, 37, 18)]


class Events(unittest.TestCase):
    def check(self, args, stdout, status=0, stderr="", stdin=""):
        r = run(*args, stdin=stdin)
        self.assertEqual(r.stdout, stdout, f"stdout of {args}")
        self.assertEqual(r.returncode, status, f"status of {args}")
        self.assertEqual(r.stderr, stderr, f"stderr of {args}")

    def test_one_note(self):
        self.check(["--events", "o2c"], entries(*C2))

    def test_arguments_are_successive_calls(self):
        self.check(["--events", "t 200", "L4", "o2c"], entries((1, 157, 4554), (0, 22, 18)))
        self.check(["--events", "o2", "c", "L8", "c"],
                   entries(*C2, (1, 130, 4554), (0, 18, 18)))

    def test_an_error_comes_after_the_entries_before_it(self):
        self.check(["--events", "C,D"], entries((1, 262, 1139), (0, 37, 18)), 255,
                   "tunelo-play: Illegal function call (argument 1, column 2)\n")
        self.check(["--events", "o2c", "O7", "c"], entries(*C2), 255,
                   "tunelo-play: Illegal function call (argument 2, column 2)\n")

    def test_lines_of_standard_input_are_successive_calls(self):
        self.check(["--events"], entries(*C2, *C2), stdin="o2\nc\r\n\nc\n")
        self.check(["--events"], entries(*C2), 255,
                   "tunelo-play: Illegal function call (line 3, column 4)\n",
                   stdin="o2c\n\nL4 X\nc\n")

    def test_lines_across_and_longer_than_the_reads(self):
        # Input is read 64 KiB at a time: short lines cross the ends of the reads, and a
        # last line without a newline spans several; an error's place still counts lines.
        self.check(["--events"], entries(*C2 * 40001),
                   stdin="o2c\n" * 40000 + "L4" + " " * 200000 + "c")
        self.check(["--events"], entries(*C2 * 20000), 255,
                   "tunelo-play: Illegal function call (line 20001, column 300003)\n",
                   stdin="o2c\n" * 20000 + "o2" + " " * 300000 + "X\r\nc\n")

    def test_more_entries_than_the_queue_holds(self):
        self.check(["--events", "o2" + "c" * 25, "MB", "P4" * 40],
                   entries(*C2 * 25, *[(1, 300, 18)] * 40))

    def test_real_tunes(self):
        for i, tune in enumerate((DATA / "real-tunes.txt").read_text().splitlines(), 1):
            r = run("--events", tune)
            self.assertEqual((r.returncode, r.stderr), (0, ""), f"tune {i}: {tune}")
            self.assertGreater(len(r.stdout.splitlines()), 10, f"tune {i}")


class Options(unittest.TestCase):
    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith("usage: tunelo-play "), r.stdout)
        for option in ("--events", "-o FILE.wav", "--rate HZ", "--midi FILE.mid",
                       "--midi-time exact|score", "--from-midi FILE.mid", "--drums"):
            self.assertIn(option, r.stdout)
        self.assertIn("man tunelo-play", r.stdout)  # where the language is described
        r = run("--version")
        self.assertEqual((r.returncode, r.stdout), (0, "tunelo-play 1.0.0\n"))

    def test_wrong_command_lines_print_the_usage(self):
        for args in (["--bogus"], ["-x", "c"], ["--events", "-o", "x.wav", "c"], ["-o"],
                     ["--rate", "48000", "c"], ["-o", "x.wav", "--rate", "fast"],
                     ["-o", "x.wav", "--rate=0"], ["--midi"], ["--midi", ""],
                     ["--midi", "x.mid", "-o", "x.wav"], ["--events", "--midi", "x.mid"],
                     ["--midi", "x.mid", "--rate", "8000"], ["-o", "a.wav", "-o", "b.wav"],
                     ["--midi", "a.mid", "--midi", "b.mid", "c"], ["--midi-time", "score", "c"],
                     ["--midi", "x.mid", "--midi-time", "bars", "c"], ["--midi", "x.mid", "--midi-time"],
                     ["--drums", "c"], ["--from-midi"], ["--from-midi", "a.mid", "c"],
                     ["--from-midi", "a.mid", "--events"], ["--from-midi", "a.mid", "--midi", "b.mid"],
                     ["--from-midi", "a.mid", "--output", "sound"],
                     ["--from-midi", "a.mid", "--from-midi", "b.mid"]):
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: tunelo-play", r.stderr, args)
            self.assertEqual(r.stdout, "", args)

    def test_double_dash_ends_the_options(self):
        r = run("--events", "--", "-c")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, "tunelo-play: Illegal function call (argument 1, column 1)\n")


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
