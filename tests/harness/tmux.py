"""Runs a program in its own tmux server and reads its screen back.

The recipe: TERM=xterm-256color, LANG=C.UTF-8, 80x25, and a terminfo entry without
`ech` and `bce` (tmux 3.3 leaves out cells that ncurses blanks with ECH). Each test
uses its own -L socket and kills its server at the end; panes stay after their program
ends (remain-on-exit) so that the exit status and the modes can be read.
"""

import importlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
SKIP = 77  # CTest's SKIP_RETURN_CODE

# ANSI colour number -> colour number (the two orders differ: ANSI 1 is red).
ANSI_TO_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]


def require(condition, message):
    """Ends the test unless condition holds: a skip, or a failure under CI=true."""
    if not condition:
        if os.environ.get("CI") == "true":
            sys.exit("FAIL: " + message)
        print("SKIP: " + message)
        sys.exit(SKIP)


def require_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    require(not missing, "missing tools: " + " ".join(missing))


def require_module(name):
    """The Python module name, imported; without it the test ends as require() ends it."""
    try:
        return importlib.import_module(name)
    except ImportError:
        require(False, f"{name} is missing")


def make_terminfo(directory):
    """xterm-256color (and xterm, with eight colours, its sixteen-colour twin, linux, and
    xterm-nokmous) without ech and bce, compiled into directory."""
    os.makedirs(directory, exist_ok=True)
    for name in ("xterm-256color", "xterm", "xterm-16color", "linux"):
        source = subprocess.run(["infocmp", "-x", name], check=True, capture_output=True,
                                text=True).stdout
        source = re.sub(r"\bech=[^,]*,", "", source)
        source = re.sub(r"\bbce,", "", source)
        path = os.path.join(directory, name + ".src")
        with open(path, "w") as f:
            f.write(source)
        subprocess.run(["tic", "-x", "-o", directory, path], check=True)
        if name == "xterm-256color":
            # The same without kmous, so that ncurses knows nothing of mouse reports.
            source = re.sub(r"\bkmous=[^,]*,", "", source)
            source = re.sub(r"^xterm-256color\|", "xterm-nokmous|", source, flags=re.M)
            path = os.path.join(directory, "xterm-nokmous.src")
            with open(path, "w") as f:
                f.write(source)
            subprocess.run(["tic", "-x", "-o", directory, path], check=True)
    return directory


class Screen:
    """Characters and colour numbers of a captured pane, as rows of cells."""

    def __init__(self, chars, colours):
        self.chars = chars      # list of strings
        self.colours = colours  # list of lists of (fore, back)

    def text(self):
        return "\n".join(self.chars)

    def window(self, top, left, rows=ROWS, columns=COLUMNS):
        return Screen([row[left:left + columns] for row in self.chars[top:top + rows]],
                      [row[left:left + columns] for row in self.colours[top:top + rows]])

    def differences(self, other, limit=10):
        """Lines describing where the two screens differ (empty when equal)."""
        out = []
        for r in range(max(len(self.chars), len(other.chars))):
            a = self.chars[r] if r < len(self.chars) else ""
            b = other.chars[r] if r < len(other.chars) else ""
            ca = self.colours[r] if r < len(self.colours) else []
            cb = other.colours[r] if r < len(other.colours) else []
            for c in range(max(len(a), len(b), len(ca), len(cb))):
                x = (a[c:c + 1], ca[c] if c < len(ca) else None)
                y = (b[c:c + 1], cb[c] if c < len(cb) else None)
                if x != y:
                    out.append(f"row {r} column {c}: {x!r} != {y!r}")
                    if len(out) >= limit:
                        return out
        return out


def parse_dump(text):
    """The golden format (tests/golden/): 25 rows of characters, "fore:" and 25 rows of
    hex digits, "back:" and 25 rows of hex digits."""
    lines = text.split("\n")
    chars = lines[:ROWS]
    fore = lines.index("fore:", ROWS)
    back = lines.index("back:", fore)
    colours = [[(int(f, 16), int(b, 16)) for f, b in zip(lines[fore + 1 + r], lines[back + 1 + r])]
               for r in range(ROWS)]
    return Screen(chars, colours)


def read_golden(path):
    with open(path, encoding="utf-8") as f:
        return parse_dump(f.read())


# The fixed 256-colour black and grey that pressed captions are drawn in (black on grey).
FIXED_COLOURS = {16: 0, 244: 8}


def _colour(n):
    if n >= 16:
        return FIXED_COLOURS.get(n, 100 + n)
    return ANSI_TO_COLOUR[n & 7] + (n & 8)


def parse_capture(text, columns):
    """capture-pane -p -e -N output: follows the SGR sequences cell by cell. Cells in the
    terminal's default colours count as 7 on 0; bold makes a dark foreground bright (as
    eight-colour terminals show it)."""
    chars, colours = [], []
    fore, back, bold = 7, 0, False  # tmux carries the attributes from line to line
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        row_chars, row_colours = [], []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p == 0:
                        fore, back, bold = 7, 0, False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif 30 <= p <= 37:
                        fore = _colour(p - 30)
                    elif 90 <= p <= 97:
                        fore = _colour(p - 90 + 8)
                    elif 40 <= p <= 47:
                        back = _colour(p - 40)
                    elif 100 <= p <= 107:
                        back = _colour(p - 100 + 8)
                    elif p == 39:
                        fore = 7
                    elif p == 49:
                        back = 0
                    elif p in (38, 48) and j + 2 < len(params) and params[j + 1] == 5:
                        n = params[j + 2]
                        if p == 38:
                            fore = _colour(n)
                        else:
                            back = _colour(n)
                        j += 2
                    j += 1
                i += m.end()
                continue
            if line[i] == "\x1b":  # some other sequence: skip it
                m = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|.)", line[i:])
                i += m.end() if m else 1
                continue
            row_chars.append(line[i])
            row_colours.append((fore | 8 if bold and fore < 8 else fore, back))
            i += 1
        while len(row_chars) < columns:
            row_chars.append(" ")
            row_colours.append((7, 0))
        chars.append("".join(row_chars))
        colours.append(row_colours)
    return Screen(chars, colours)


class Tmux:
    started = 0

    def __init__(self, name):
        Tmux.started += 1
        self.socket = f"tunelo-{name}-{os.getpid()}-{Tmux.started}"
        self.tmp = tempfile.mkdtemp(prefix=f"tunelo-{name}-")
        self.terminfo = make_terminfo(os.path.join(self.tmp, "terminfo"))
        self.columns = COLUMNS

    def path(self, name):
        return os.path.join(self.tmp, name)

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True).stdout

    def start(self, argv, columns=COLUMNS, rows=ROWS, shell=None, env=None):
        """Starts argv (or a shell command line) in a fresh pane of the given size."""
        # XDG_STATE_HOME: recovery copies of saves in place in the test's folder, never the
        # user's.
        settings = {"TERMINFO": self.terminfo, "TERM": "xterm-256color", "LANG": "C.UTF-8",
                    "LC_ALL": "C.UTF-8", "XDG_STATE_HOME": os.path.join(self.tmp, "state")}
        settings.update(env or {})
        words = ["env"] + [f"{k}={v}" for k, v in settings.items()]
        command = shlex.join(words + list(argv)) if shell is None else \
            shlex.join(words + ["sh", "-c", shell])
        self.columns = columns
        self.tmux("-f", "/dev/null", "start-server", ";", "set", "-g", "remain-on-exit", "on",
                  ";", "new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "t",
                  command)

    def send(self, text):
        """Bytes as the terminal would send them (mouse reports, escape sequences)."""
        self.tmux("send-keys", "-t", "t", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", "-t", "t", *names)

    def resize(self, columns, rows):
        self.columns = columns
        self.tmux("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))

    def display(self, fmt):
        return self.tmux("display", "-p", "-t", "t", fmt).strip()

    def capture(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "t"), self.columns)

    def history(self):
        """The pane's text with its scrollback: tmux scrolls the screen away when it
        writes its "Pane is dead" line."""
        return self.tmux("capture-pane", "-p", "-S", "-100", "-t", "t")

    def pid(self):
        return int(self.display("#{pane_pid}"))

    def dead(self):
        return self.display("#{pane_dead}") == "1"

    def wait_for(self, condition, what, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                what = what() if callable(what) else what
                raise AssertionError(f"timed out waiting for {what}\nscreen:\n" +
                                     self.capture().text())
            time.sleep(0.05)

    def wait_for_text(self, text, timeout=5.0):
        return self.wait_for(lambda: text in self.capture().text(), repr(text), timeout)

    def wait_dead(self, timeout=30.0):
        """The exit status, as a shell gives it (128 + n after signal n). tmux marks the
        pane dead when the terminal closes and takes the status when it reaps the
        process; with several servers busy at once, tmux 3.3 now and then misses the
        SIGCHLD and leaves a zombie, so after a while we send it another. The bound
        catches a program that never ends: on a loaded machine an orderly end (the save,
        the sound device closed) may take seconds."""
        start = time.monotonic()

        def status():
            if not self.dead():
                return None
            code, killer = self.display("#{pane_dead_status}|#{pane_dead_signal}").split("|")
            if not code and not killer and time.monotonic() - start > 0.5:
                os.kill(int(self.display("#{pid}")), signal.SIGCHLD)
            return code or (killer and str(128 + int(killer)))

        return int(self.wait_for(status, "the program to end", timeout))

    def close(self):
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.tmp, ignore_errors=True)


def run_cases(cases, argv):
    """main(): runs the case named by argv[1] with the rest of argv; prints failures."""
    require_tools("tmux", "infocmp", "tic")
    name = argv[1] if len(argv) > 1 else ""
    if name not in cases:
        sys.exit(f"usage: {argv[0]} {'|'.join(cases)} PROGRAM...")
    try:
        cases[name](*argv[2:])
    except AssertionError as error:
        print(f"FAIL {name}: {error}")
        sys.exit(1)
    print(f"ok {name}")
