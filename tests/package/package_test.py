#!/usr/bin/env python3
"""The installed program: what `cmake --install` puts where, the .deb that cpack makes
of it (lintian finds no error in it; its documents are the users' README, the copyright
with the licence and the changelog), and the manual pages (they render cleanly; the
language page names every command).

Usage: package_test.py BUILD_DIR SOURCE_DIR
Under CI=true a missing lintian fails; elsewhere its test is skipped.
"""
import gzip
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = None
INSTALLED = [
    "usr/bin/tunelo",
    "usr/bin/tunelo-play",
    "usr/share/man/man1/tunelo.1.gz",
    "usr/share/man/man1/tunelo-play.1.gz",
    "usr/share/doc/tunelo/README",
    "usr/share/doc/tunelo/changelog.gz",
    "usr/share/doc/tunelo/copyright",
]
# What the package's description names: every feature of the two programs.
FEATURES = ["piano", "mouse", "letter keys", "rests", "recorder", "composition file",
            "playback", "tempo", "square-wave", "PulseAudio", "SDL2", "tunelo-play",
            "real time", "WAV", "MIDI", "timed notes"]
PAGES = ["tunelo.1", "tunelo-play.1"]
# Every command of the music language, as the manual names it.
COMMANDS = ["A", "B", "C", "D", "E", "F", "G", "#", "+", "-", "N", "O", "<", ">", "L", "P",
            "T", "MN", "ML", "MS", "MF", "MB", ".", ";", "blank", "tab"]


def run(*args, timeout=120, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kwargs)


def version():
    cache = (BUILD / "CMakeCache.txt").read_text()
    return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M).group(1)


class InstallTree(unittest.TestCase):
    def test_files_and_programs(self):
        with tempfile.TemporaryDirectory() as root:
            r = run("cmake", "--install", str(BUILD), "--prefix", "/usr",
                    env={**os.environ, "DESTDIR": root})
            self.assertEqual(r.returncode, 0, r.stderr)
            files = sorted(str(p.relative_to(root)) for p in pathlib.Path(root).rglob("*")
                           if p.is_file())
            self.assertEqual(files, sorted(INSTALLED))
            for program in ("tunelo", "tunelo-play"):
                path = pathlib.Path(root, "usr/bin", program)
                self.assertTrue(os.access(path, os.X_OK), path)
                r = run(str(path), "--version")
                self.assertEqual((r.returncode, r.stdout), (0, f"{program} {version()}\n"))
            # The compressed pages are the sources.
            for page in PAGES:
                packed = pathlib.Path(root, "usr/share/man/man1", page + ".gz").read_bytes()
                self.assertEqual(gzip.decompress(packed), (SOURCE / "docs/man" / page).read_bytes())
            self.documents(pathlib.Path(root, "usr/share/doc/tunelo"))

    def documents(self, doc):
        # For users: how to run the programs, not how to build them.
        readme = (doc / "README").read_text()
        self.assertNotIn("./dev", readme)
        for words in ("tunelo-play", "man tunelo", "MIDI note 60"):
            self.assertIn(words, readme)
        copyright = (doc / "copyright").read_text()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("License: Expat\n Permission is hereby granted", copyright)
        self.assertIn(" .\n THE SOFTWARE IS PROVIDED", copyright)
        # The changelog's latest entry is this version.
        changelog = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
        self.assertTrue(changelog.startswith(f"tunelo ({version()}) "), changelog[:40])


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        r = run("cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B",
                cls.tmp.name)
        assert r.returncode == 0, r.stdout + r.stderr
        debs = list(pathlib.Path(cls.tmp.name).glob("*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        r = run("dpkg-deb", "-f", str(self.deb), name)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def test_name(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(self.deb.name, f"tunelo_{version()}_{arch}.deb")

    def test_control(self):
        r = run("dpkg-deb", "-I", str(self.deb))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.field("Package"), "tunelo")
        self.assertEqual(self.field("Version"), version())
        self.assertEqual(self.field("Section"), "sound")
        self.assertRegex(self.field("Maintainer"), r"\S+ <\S+@\S+\.\S+>")
        self.assertNotIn("localhost", self.field("Maintainer"))
        description = self.field("Description")
        self.assertTrue(description.startswith("piano for the terminal\n"))
        flat = " ".join(description.split())
        self.assertEqual([f for f in FEATURES if f not in flat], [])
        depends = [d.strip().split()[0] for d in self.field("Depends").split(",")]
        self.assertTrue(any(d.startswith("libsdl2") for d in depends), depends)
        self.assertTrue(any(d.startswith("libpulse") for d in depends), depends)
        self.assertTrue(any(d.startswith("libncursesw") for d in depends), depends)
        self.assertTrue(any(d.startswith("libtinfo") for d in depends), depends)
        self.assertIn("libc6", depends)

    def test_lintian_finds_no_error(self):
        if shutil.which("lintian") is None:
            if os.environ.get("CI") == "true":
                self.fail("missing: lintian")
            self.skipTest("missing: lintian")
        # Tags at every level, so that warnings and notes show in the log.
        r = run("lintian", "--info", "--display-experimental", "--pedantic", str(self.deb),
                timeout=500)
        print(r.stdout, end="", file=sys.stderr)
        errors = [line for line in r.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [])
        self.assertNotEqual(r.returncode, 2, r.stderr)  # lintian itself failed

    def test_files(self):
        r = run("dpkg-deb", "-c", str(self.deb))
        self.assertEqual(r.returncode, 0, r.stderr)
        files = sorted(line.split()[-1].removeprefix("./") for line in r.stdout.splitlines()
                       if line.startswith("-"))
        self.assertEqual(files, sorted(INSTALLED))


class ManualPages(unittest.TestCase):
    def test_render_without_warnings(self):
        for page in PAGES:
            path = SOURCE / "docs/man" / page
            r = run("groff", "-t", "-man", "-Tutf8", "-ww", "-z", str(path))
            self.assertEqual((r.returncode, r.stderr), (0, ""), page)
            r = run("man", "-l", "--warnings", str(path),
                    env={**os.environ, "MANWIDTH": "80"})
            self.assertEqual(r.returncode, 0, page)
            self.assertEqual(r.stderr, "", page)
            self.assertIn("EXIT STATUS", r.stdout)

    def test_language_names_every_command(self):
        tags = set()
        lines = (SOURCE / "docs/man/tunelo-play.1").read_text().splitlines()
        section = None
        for i, line in enumerate(lines):
            if line.startswith(".SH"):
                section = line[3:].strip().strip('"')
            if section == "THE MUSIC LANGUAGE" and line == ".TP" and i + 1 < len(lines):
                tags.update(bold_words(lines[i + 1]))
        self.assertEqual([c for c in COMMANDS if c not in tags], [])

    def test_pages_name_their_programs(self):
        for page in PAGES:
            text = (SOURCE / "docs/man" / page).read_text()
            self.assertRegex(text, r"(?m)^\.TH " + re.escape(page[:-2].upper().replace("-", "\\-")) + " 1 ")


def bold_words(line):
    """The bold words of a .TP tag line: .B, .BR, .RB, .BI, .IB arguments in bold."""
    roman = lambda s: s.replace("\\-", "-").replace("\\&", "")
    m = re.match(r"\.(B|BR|RB|BI|IB)\s+(.*)$", line)
    if not m:
        return [roman(w) for w in re.findall(r"\\fB(.*?)\\f[RP]", line)]
    macro, args = m.groups()
    words = shlex.split(args.replace("\\", "\\\\"))
    if macro == "B":
        return [roman(" ".join(words))]
    first_bold = macro in ("BR", "BI")
    return [roman(w) for k, w in enumerate(words) if (k % 2 == 0) == first_bold]


if __name__ == "__main__":
    BUILD = pathlib.Path(sys.argv[1]).resolve()
    SOURCE = pathlib.Path(sys.argv[2]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
