#pragma once
// Whole-screen comparisons against golden files in tests/golden/.
//
// A golden file is plain text: the 25 rows of characters (code page 437 shown as UTF-8),
// a line "fore:", 25 rows of foreground colours, a line "back:", 25 rows of background
// colours, one hexadecimal digit a cell. Run a test with TUNELO_UPDATE_GOLDEN=1 to write
// the files it compares with (then look at them, and commit them).

#include <gtest/gtest.h>

#include <string>

#include "ui/canvas.h"
#include "ui/terminal.h"

namespace tunelo::test {

// The screen in the golden format.
std::string ScreenDump(const ui::CellScreen& screen);
// One row's characters as UTF-8.
std::string RowText(const ui::CellScreen& screen, int row);
// Cells as raw code page 437 bytes, for comparing with plain strings.
std::string Glyphs(const ui::CellScreen& screen, int row, int column, int count);

// A small grid's glyphs as text, one line a row (glyphs as single bytes).
std::string GridGlyphs(const ui::CellGrid& grid);
// Its fore and back colours as hexadecimal digits, "fb" a cell, rows split by lines.
std::string GridColours(const ui::CellGrid& grid);

// Compares with tests/golden/NAME.txt; with TUNELO_UPDATE_GOLDEN=1 writes it instead.
// On a difference the screen is also written to golden-actual/NAME.txt in the working
// directory, for diff.
::testing::AssertionResult MatchesGolden(const ui::CellScreen& screen, const std::string& name);

}  // namespace tunelo::test
