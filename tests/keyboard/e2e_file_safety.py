#!/usr/bin/python3
"""FILE's safety, a table of cases with the real tunelo in tmux and a sound device of the
harness: in-place saves that grow, shorten, meet a full disk or the file-size limit (as a
user who is not root, in a folder without write permission); two pianos and a FILE renamed
over, removed or hard-linked; a name of 250 bytes; another user's file in a sticky folder;
the status line while a failure's box is up; tunelo-play onto a read-only file; trailing
blanks; the end's save failing first. Each case shows FILE's text afterwards, whether it
loads, the status line and the exit status.

    e2e_file_safety.py PATH/TO/tunelo [disk|pulse]
"""

import os
import shlex
import signal
import subprocess
import sys

from harness.piano import (capture, click, piano_arguments, read, record_keys, run_script,
                           start_piano)
from harness.pulse import Device
from harness.tmux import Tmux

NOBODY = "setpriv --reuid=65534 --regid=65534 --clear-groups"
OTHER_USER = "setpriv --reuid=4321 --regid=4321 --clear-groups"
CTRL_Z = "\x1a"
NOTE = "L4o2c"


class Run:
    """One case's world: its panes (the first piano's and any more), the sound device's
    environment, and what the case found."""

    def __init__(self, binary, kind, name):
        self.binary, self.name = binary, name
        self.tmux = Tmux(f"safety-{name}")
        self.more = []
        os.chmod(self.tmux.tmp, 0o755)  # users who are not root read the terminfo there
        self.device = Device(kind, self.tmux)
        self.env = dict(self.device.env)
        if kind == "disk":
            # Any user writes the sound into it.
            with open(self.device.sound, "wb"):
                pass
            os.chmod(self.device.sound, 0o666)
        else:
            # Any user reaches the server.
            for folder, _, files in os.walk(self.device.pulse.run_dir):
                os.chmod(folder, 0o755)
                for name in files:
                    os.chmod(os.path.join(folder, name), 0o777)
        self.status_line = ""

    def path(self, name):
        return self.tmux.path(name)

    def piano(self, song, runner="", before="", tmux=None):
        """A piano on song in tmux (the case's own by default); the path of its stderr."""
        tmux = tmux or self.tmux
        return start_piano(tmux, self.binary, song, env=self.env, runner=runner,
                           before=before)

    def second(self):
        tmux = Tmux(f"safety-{self.name}-2")
        self.more.append(tmux)
        return tmux

    def status(self, tmux=None):
        self.status_line = capture(tmux or self.tmux).chars[24]
        return self.status_line

    def wait_status(self, text, tmux=None):
        tmux = tmux or self.tmux
        tmux.wait_for(lambda: text in self.status(tmux),
                      lambda: f"the status line to show {text!r}: {self.status_line!r}")

    def exit(self, tmux=None):
        """Exit clicked: the exit status."""
        tmux = tmux or self.tmux
        click(tmux, "Exitbutton")
        return tmux.wait_dead(timeout=20.0)

    def close(self):
        for tmux in [self.tmux] + self.more:
            tmux.close()
        self.device.close()


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def loads(binary, path):
    """Whether tunelo-play takes the file as music."""
    player = os.path.join(os.path.dirname(binary), "tunelo-play")
    with open(path) as f:
        return subprocess.run([player, "--events"], stdin=f, capture_output=True).returncode == 0


def closed_folder(run, text, name="song.txt"):
    """FILE (mode 0666) holding text in a folder nobody may not write into."""
    folder = run.path("closed")
    os.mkdir(folder)
    song = os.path.join(folder, name)
    write(song, text, 0o666)
    os.chmod(folder, 0o555)
    return song


def mount_small(run, size="64k"):
    folder = run.path("small")
    os.mkdir(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", folder],
                   check=True)
    run.more.append(Unmount(folder))
    return folder


class Unmount:
    def __init__(self, folder):
        self.folder = folder

    def close(self):
        subprocess.run(["umount", "-l", self.folder], check=False)


def fill(folder):
    try:
        with open(os.path.join(folder, "filler"), "ab", buffering=0) as f:
            while True:
                f.write(b"x" * 4096)
    except OSError:
        pass


# The cases. Each returns (FILE, its text wanted afterwards, the exit status) and leaves
# run.status_line as the status line it checked.

def in_place_grows(run):
    song = closed_folder(run, "T200" + NOTE * 3 + "\n")
    inode = os.stat(song).st_ino
    run.piano(song, runner=NOBODY)
    record_keys(run.tmux, "Command5")
    run.tmux.wait_for(lambda: read(song) == "T200" + NOTE * 3 + "L4o2g\n", "the save")
    run.wait_status("song.txt saved")
    assert os.stat(song).st_ino == inode, "replaced, not written in place"
    return song, "T200" + NOTE * 3 + "L4o2g\n", run.exit()


def in_place_shortens(run):
    song = closed_folder(run, "T200" + NOTE * 3 + "\n")
    run.piano(song, runner=NOBODY)
    record_keys(run.tmux, "Command5")
    click(run.tmux, "Command8")
    grown = "T200" + NOTE * 3 + "L4o2gL4o3c\n"
    run.tmux.wait_for(lambda: read(song) == grown, lambda: f"{grown!r}, not {read(song)!r}")
    run.tmux.send(CTRL_Z)
    once = "T200" + NOTE * 3 + "L4o2g\n"
    run.tmux.wait_for(lambda: read(song) == once, lambda: f"{once!r}, not {read(song)!r}")
    run.tmux.send(CTRL_Z)  # once the first is done: one after the other is no repeat
    want = "T200" + NOTE * 3 + "\n"
    run.tmux.wait_for(lambda: read(song) == want, lambda: f"{want!r}, not {read(song)!r}")
    run.wait_status("song.txt saved")
    return song, want, run.exit()


def in_place_full_disk(run):
    folder = mount_small(run)
    song = os.path.join(folder, "song.txt")
    start = "T200" + NOTE * 818 + "\n"  # 4095 bytes: the next note needs a new block
    write(song, start, 0o666)
    fill(folder)
    os.chmod(folder, 0o555)
    errors = run.piano(song, runner=NOBODY)
    record_keys(run.tmux, "Command1")
    run.tmux.wait_for_text("The composition could not be saved: No space left on device")
    run.wait_status("song.txt not saved")
    run.tmux.keys("Enter")
    status = run.exit()
    assert "No space left on device" in read(errors), read(errors)
    assert sorted(os.listdir(folder)) == ["filler", "song.txt"], os.listdir(folder)
    return song, start, status


def in_place_size_limit(run):
    start = "T200" + NOTE * 203 + "\n"  # 1020 bytes; the limit is a block of 1024 or 512
    song = closed_folder(run, start)
    errors = run.piano(song, runner=NOBODY, before="ulimit -f 1;")
    record_keys(run.tmux, "Command1")
    run.tmux.wait_for_text("The composition could not be saved: File too large")
    run.wait_status("song.txt not saved")
    run.tmux.keys("Enter")
    status = run.exit()
    assert "File too large" in read(errors), read(errors)
    return song, start, status


def renamed_over(run):
    """Piano A on FILE, piano B on OTHER; OTHER is renamed over FILE, as editors save. A's
    next save finds FILE changed and keeps its text beside it; B's finds OTHER gone and
    keeps its own beside that; FILE keeps what B had saved; a third piano on FILE is
    refused while A runs."""
    song, other = run.path("song.txt"), run.path("other.txt")
    b = run.second()
    run.piano(song)
    run.piano(other, tmux=b)
    record_keys(run.tmux, "Command1")
    record_keys(b, "Command19")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2c\n", "A's first save")
    b.wait_for(lambda: read(other) == "T200L4o4g\n", "B's first save")
    os.rename(other, song)
    third = subprocess.run([run.binary, song], stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=30)
    assert third.returncode == 1 and "in use by another tunelo" in third.stderr, third
    click(run.tmux, "Command5")
    kept = song + ".tunelo-1"
    run.tmux.wait_for_text("song.txt changed on disk: the composition is kept in")
    run.tmux.keys("Enter")
    run.wait_status("txt.tunelo-1 saved")
    click(b, "Command8")
    b.wait_for_text("other.txt changed on disk: the composition is kept in")
    b.keys("Enter")
    assert read(kept) == "T200L4o2cL4o2g\n", f"A's notes: {read(kept)!r}"
    b.wait_for(lambda: read(other + ".tunelo-1") == "T200L4o4gL4o3c\n",
               lambda: f"B's notes beside OTHER: {read(other + '.tunelo-1')!r}")
    assert run.exit(b) == 1
    assert loads(run.binary, kept) and loads(run.binary, other + ".tunelo-1")
    return song, "T200L4o4g\n", run.exit()


def removed(run):
    """FILE removed under piano A: a second piano on it is refused; A's next save keeps its
    text beside FILE rather than making FILE again."""
    song = run.path("song.txt")
    run.piano(song)
    record_keys(run.tmux, "Command1")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2c\n", "the first save")
    os.remove(song)
    second = subprocess.run([run.binary, song], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=30)
    assert second.returncode == 1 and "in use by another tunelo" in second.stderr, second
    click(run.tmux, "Command5")
    run.tmux.wait_for_text("song.txt changed on disk: the composition is kept in")
    run.tmux.keys("Enter")
    run.wait_status("txt.tunelo-1 saved")
    kept = song + ".tunelo-1"
    assert read(kept) == "T200L4o2cL4o2g\n", f"the notes beside FILE: {read(kept)!r}"
    status = run.exit()
    assert not os.path.exists(song), "FILE made again"
    return kept, "T200L4o2cL4o2g\n", status


def hard_link(run):
    """FILE with a second link: a piano on the link is refused, the saves go in place and
    both names keep showing one file."""
    song, link = run.path("song.txt"), run.path("link.txt")
    write(song, "T200L4o2c\n")
    os.link(song, link)
    run.piano(song)
    second = subprocess.run([run.binary, link], stdin=subprocess.DEVNULL, capture_output=True,
                            text=True, timeout=30)
    assert second.returncode == 1 and "in use by another tunelo" in second.stderr, second
    record_keys(run.tmux, "Command5")
    run.tmux.wait_for(lambda: read(link) == "T200L4o2cL4o2g\n",
                      lambda: f"the link to show the save: {read(link)!r}")
    run.wait_status("song.txt saved")
    assert os.stat(song).st_nlink == 2 and os.path.samefile(song, link)
    return song, "T200L4o2cL4o2g\n", run.exit()


def long_name(run):
    song = run.path("s" * 246 + ".txt")  # 250 bytes: with ".NAME.XXXXXX" past 255
    run.piano(song)
    record_keys(run.tmux, "Command1")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2c\n", "the save")
    run.wait_status("sss.txt saved")
    names = os.listdir(run.tmux.tmp)
    assert [n for n in names if n.startswith(".")] == [], names
    return song, "T200L4o2c\n", run.exit()


def sticky_folder(run):
    """Another user's writable FILE in a sticky folder: the rename over it would be refused;
    the save goes in place and the file stays its owner's."""
    folder = run.path("shared")
    os.mkdir(folder)
    os.chmod(folder, 0o1777)
    song = os.path.join(folder, "song.txt")
    write(song, "T200L4o2c\n", 0o666)
    os.chown(song, 65534, 65534)
    inode = os.stat(song).st_ino
    run.piano(song, runner=OTHER_USER)
    record_keys(run.tmux, "Command5")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2cL4o2g\n",
                      lambda: f"the save, not {read(song)!r}")
    run.wait_status("song.txt saved")
    st = os.stat(song)
    assert (st.st_ino, st.st_uid) == (inode, 65534), "replaced, or its owner changed"
    return song, "T200L4o2cL4o2g\n", run.exit()


def status_while_box(run):
    """A failing save says "not saved" on the status line while its box is up."""
    folder = run.path("gone")
    os.mkdir(folder)
    song = os.path.join(folder, "song.txt")
    run.piano(song)
    os.rmdir(folder)
    record_keys(run.tmux, "Command1")
    box = "The composition could not be saved: No such file or directory"
    run.tmux.wait_for_text(box)
    screen = capture(run.tmux)
    run.status_line = screen.chars[24]
    assert box in screen.text() and "not saved" in run.status_line, run.status_line
    run.tmux.keys("Enter")
    os.mkdir(folder)
    click(run.tmux, "Command5")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2cL4o2g\n", "the retried save")
    run.wait_status("song.txt saved")
    return song, "T200L4o2cL4o2g\n", run.exit()


def play_onto_read_only(run):
    """tunelo-play -o and --midi onto a file the user may not write: refused as the shell's >
    refuses it; a repeated -o or --midi is a usage error."""
    player = os.path.join(os.path.dirname(run.binary), "tunelo-play")
    target = run.path("out.wav")
    write(target, "old", 0o444)
    os.chown(target, 65534, 65534)
    for option in ("-o", "--midi"):
        r = subprocess.run(shlex.split(NOBODY) + [player, option, target, "o2c"],
                           capture_output=True, text=True, timeout=30)
        assert (r.returncode, r.stderr) == (1, f"tunelo-play: {target}: Permission denied\n"), r
        twice = subprocess.run([player, option, run.path("a"), option, run.path("b"), "o2c"],
                               capture_output=True, text=True, timeout=30)
        assert twice.returncode == 2 and "given twice" in twice.stderr, twice
    assert read(target) == "old"
    assert not os.path.exists(run.path("a")) and not os.path.exists(run.path("b"))
    # What the file holds is no music: "loads" below asks tunelo-play, which refuses "old".
    run.status_line = "(no piano)"
    return target, "old", 1


def trailing_blanks(run):
    song = run.path("song.txt")
    write(song, "T200L4o2c" + " " * 300 + "\n" + " " * 300)
    run.piano(song)
    run.wait_status("song.txt saved")
    record_keys(run.tmux, "Command5")
    run.tmux.wait_for(lambda: read(song) == "T200L4o2cL4o2g\n", "the save")
    return song, "T200L4o2cL4o2g\n", run.exit()


def exit_save_fails_first(run):
    """The only save of a change is the end's (the program ends before the save is due),
    and it fails: said on standard error, and the exit status says so too."""
    folder = run.path("gone")
    os.mkdir(folder)
    song = os.path.join(folder, "song.txt")
    errors = run.piano(song)
    os.rmdir(folder)
    record_keys(run.tmux, "Command1")
    os.kill(run.tmux.pid(), signal.SIGTERM)
    status = run.tmux.wait_dead()
    want = f"tunelo: {song}: the composition could not be saved: No such file or directory\n"
    assert read(errors).endswith(want), f"standard error: {read(errors)!r}"
    run.status_line = "(ended)"
    return song, None, status


# (name, item of the issue, case, loads afterwards, exit status)
CASES = [
    ("in place, growing", 2, in_place_grows, True, 0),
    ("in place, shortening", 2, in_place_shortens, True, 0),
    ("in place, full disk", 2, in_place_full_disk, True, 1),
    ("in place, file-size limit", 2, in_place_size_limit, True, 1),
    ("renamed over", 3, renamed_over, True, 1),
    ("removed", 3, removed, True, 1),
    ("hard link", 3, hard_link, True, 0),
    ("a 250-byte name", 6, long_name, True, 0),
    ("another user's file, sticky folder", 7, sticky_folder, True, 0),
    ("not saved while the box is up", 8, status_while_box, True, 0),
    ("tunelo-play onto a read-only file", 9, play_onto_read_only, False, 1),
    ("trailing blanks", 10, trailing_blanks, True, 0),
    ("the end's save failing first", 26, exit_save_fails_first, None, 128 + signal.SIGTERM),
]


def main():
    binary, kind, _ = piano_arguments(__doc__)
    failures = 0
    for index, (name, item, case, want_loads, want_status) in enumerate(CASES):
        run = Run(binary, kind, f"{kind}-{index}")
        try:
            path, text, status = case(run)
            found = read(path)
            problems = []
            if text is not None and found != text:
                problems.append(f"FILE holds {found!r}, want {text!r}")
            if text is None and found is not None:
                problems.append(f"FILE holds {found!r}, want none")
            does_load = None if found is None else loads(binary, path)
            if want_loads is not None and does_load != want_loads:
                problems.append(f"loads: {does_load}, want {want_loads}")
            if status != want_status:
                problems.append(f"exit status {status}, want {want_status}")
            print(f"item {item}: {name}: FILE {found!r:.60} loads {does_load}, status line "
                  f"{run.status_line.strip()!r}, exit status {status}", flush=True)
            for problem in problems:
                print(f"FAIL: {name}: {problem}", flush=True)
            failures += bool(problems)
        except AssertionError as error:
            print(f"FAIL: {name}: {error}", flush=True)
            failures += 1
        finally:
            run.close()
    print(f"{len(CASES) - failures} of {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    run_script(main)
