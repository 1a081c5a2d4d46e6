"""Golden screens (tests/golden/NAME.txt) for the end-to-end tests, and where M1's
controls lie on the screen.

A golden file holds the 25 rows of characters (code page 437 shown as UTF-8), a line
"fore:", 25 rows of foreground colours, a line "back:", 25 rows of background colours,
one hexadecimal digit a cell. Cells are compared as (glyph, fore, back), the glyph as a
code page 437 code.
"""

# Code page 437 as the terminal shows it: 0 blank, 1-31 and 127 pictures, 255 no-break space.
_PICTURES = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640"
             "\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193"
             "\u2192\u2190\u221F\u2194\u25B2\u25BC")
CP437 = [(_PICTURES[b] if b < 32 else "\u2302" if b == 127 else bytes([b]).decode("cp437"))
         for b in range(256)]
GLYPH_OF = {}
for _code in list(range(32, 256)) + list(range(32)):
    GLYPH_OF.setdefault(CP437[_code], _code)


def load(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    chars = lines[0:25]
    assert lines[25] == "fore:" and lines[51] == "back:", path
    fores, backs = lines[26:51], lines[52:77]
    return [[(GLYPH_OF.get(chars[r][c], ord("?")), int(fores[r][c], 16), int(backs[r][c], 16))
             for c in range(80)] for r in range(25)]


# M1's controls used by the tests: (top, left, height, width) within its inside.
_CONTROLS = {
    "Command1": (9, 0, 7, 5),
    "Command5": (9, 16, 7, 5),
    "Command8": (9, 28, 7, 5),
    "Command19": (9, 72, 7, 5),
    "CSharp": (6, 3, 3, 3),
    "Recordbutton": (2, 2, 3, 13),
    "Stopbutton": (2, 16, 3, 13),
    "Playbutton": (2, 30, 3, 13),
    "Exitbutton": (16, 64, 3, 12),
}
# M1's inside begins below its top border (screen row 1) and its menu bar, inside its
# left border (column 0).
_INSIDE_TOP, _INSIDE_LEFT = 3, 1


def control_cells():
    """The middle cell of each control, as (row, column) on the screen."""
    return {name: (_INSIDE_TOP + top + height // 2, _INSIDE_LEFT + left + width // 2)
            for name, (top, left, height, width) in _CONTROLS.items()}
