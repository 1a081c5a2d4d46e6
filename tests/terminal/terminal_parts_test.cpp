// The terminal back-end's other parts that need no terminal: the viewport, mouse
// reports moved onto the screen, and the glyph tables.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "terminal/terminal_glyphs.h"
#include "terminal/terminal_viewport.h"
#include "ui/cp437.h"

namespace tunelo::ui {
namespace {

TEST(Viewport, CentresLeavesOutTheTopRowOn24RowsAndRefusesSmallTerminals) {
  struct Case {
    int rows, columns;
    Viewport expected;
  };
  const std::vector<Case> cases = {
      {25, 80, {true, 0, 0}},  {24, 80, {true, -1, 0}},   {26, 80, {true, 0, 0}},
      {27, 80, {true, 1, 0}},  {50, 132, {true, 12, 26}}, {25, 81, {true, 0, 0}},
      {23, 80, {false, 0, 0}}, {25, 79, {false, 0, 0}},   {0, 0, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewportFor(c.rows, c.columns), c.expected) << c.columns << "x" << c.rows;
  }
  EXPECT_EQ(TooSmallNotice(20, 70), "Tunelo needs a terminal of at least 80x24; this one is 70x20");
}

TEST(MouseOnScreen, TerminalCellsToScreenCellsAndNothingOffTheScreen) {
  using A = MouseEvent::Action;
  struct Case {
    MouseEvent on_terminal;  // row and column count from 0 on the terminal
    Viewport viewport;
    std::optional<MouseEvent> expected;
  };
  const Viewport plain{true, 0, 0};
  const std::vector<Case> cases = {
      {{A::Press, 0, 4, 9}, plain, MouseEvent{A::Press, 0, 4, 9}},
      {{A::Release, 2, 24, 79}, plain, MouseEvent{A::Release, 2, 24, 79}},
      {{A::Move, 0, 0, 0}, {true, -1, 0}, MouseEvent{A::Move, 0, 1, 0}},  // 24 rows: row 0 out
      // 24 rows: the terminal's last row is the screen's bottom one, the status line's.
      {{A::Press, 0, 23, 5}, {true, -1, 0}, MouseEvent{A::Press, 0, 24, 5}},
      {{A::Press, 0, 2, 26}, {true, 1, 26}, MouseEvent{A::Press, 0, 1, 0}},  // centred
      {{A::Press, 0, 2, 25}, {true, 1, 26}, std::nullopt},                   // left of the screen
      {{A::Press, 0, 0, 30}, {true, 1, 26}, std::nullopt},                   // above it
      {{A::Press, 0, 26, 30}, {true, 1, 26}, std::nullopt},                  // below it
      {{A::Press, 0, 4, 80}, plain, std::nullopt},                           // right of it
      {{A::Press, 0, -1, 5}, plain, std::nullopt},                           // a report with row 0
      {{A::Press, 0, 4, 9}, {false, 0, 0}, std::nullopt},                    // notice shown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MouseOnScreen(c.on_terminal, c.viewport), c.expected)
        << "terminal " << c.on_terminal.row << "," << c.on_terminal.column << " offsets "
        << c.viewport.row_offset << "," << c.viewport.column_offset;
  }
}

TEST(Glyphs, Cp437ToUnicodeAndAscii) {
  struct Case {
    int glyph;
    char32_t unicode;
    char ascii;
  };
  const std::vector<Case> cases = {
      {0, U' ', ' '},   {'A', U'A', 'A'}, {'~', U'~', '~'}, {24, U'↑', '^'},       {25, U'↓', 'v'},
      {16, U'►', '>'},  {17, U'◄', '<'},  {127, U'⌂', '^'}, {176, U'░', ':'},      {177, U'▒', '%'},
      {178, U'▓', '#'}, {219, U'█', '#'}, {196, U'─', '-'}, {179, U'│', '|'},      {218, U'┌', '+'},
      {217, U'┘', '+'}, {205, U'═', '='}, {186, U'║', '|'}, {201, U'╔', '+'},      {197, U'┼', '+'},
      {254, U'■', '*'}, {130, U'é', 'e'}, {225, U'ß', 'B'}, {255, U'\u00a0', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(c.glyph)), c.unicode) << c.glyph;
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(c.glyph)), c.ascii) << c.glyph;
  }
  for (int glyph = 0; glyph < 256; ++glyph) {
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(glyph));
    EXPECT_TRUE(ascii >= ' ' && ascii < 127) << glyph;
  }
}

}  // namespace
}  // namespace tunelo::ui
