// The status line: the desktop's bottom row as the program sets it, cut or padded to the
// width, below the windows, and the row a maximized window leaves to it.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden.h"
#include "tests/ui/desk.h"
#include "ui/look.h"

namespace tunelo::test {
namespace {

constexpr int kStatusRow = ui::kScreenRows - 1;

std::string Row(const ui::CellScreen& screen, int row) {
  return Glyphs(screen, row, 0, ui::kScreenColumns);
}

// Every cell of the row in the status line's colours.
bool InStatusColours(const ui::CellScreen& screen, int row) {
  for (int column = 0; column < ui::kScreenColumns; ++column) {
    const ui::Cell& cell = screen.At(row, column);
    if (cell.fore != Number(ui::look::kStatusFore) || cell.back != Number(ui::look::kStatusBack)) {
      return false;
    }
  }
  return true;
}

TEST(StatusLine, IsCutOrPaddedToTheWidthOnTheBottomRowAlone) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::string long_text = std::string(79, 'a') + "bc";
  const Case cases[] = {
      {"", std::string(80, ' ')},
      {" Normal  T120", " Normal  T120" + std::string(67, ' ')},
      {std::string(80, 'x'), std::string(80, 'x')},
      {long_text, std::string(79, 'a') + "b"},
      {"\xb3 \xb0", "\xb3 \xb0" + std::string(77, ' ')},  // code page 437 glyphs as they are
  };
  for (const Case& c : cases) {
    Desk desk;
    ASSERT_TRUE(desk.Start());
    const ui::CellScreen before = desk.Screen();
    desk.system.SetStatusLine(c.text);
    const ui::CellScreen& after = desk.Screen();
    EXPECT_EQ(Row(after, kStatusRow), c.shown) << c.text;
    EXPECT_TRUE(InStatusColours(after, kStatusRow)) << c.text;
    for (int row = 0; row < kStatusRow; ++row) {
      EXPECT_EQ(Row(after, row), Row(before, row)) << "row " << row;
    }
    desk.system.ClearStatusLine();
    EXPECT_EQ(desk.Screen(), before) << "cleared: the desktop's pattern again";
  }
}

TEST(StatusLine, ChangesAsTheProgramSetsIt) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  desk.system.SetStatusLine("one");
  desk.system.SetStatusLine("two");
  EXPECT_EQ(Row(desk.Screen(), kStatusRow).substr(0, 4), "two ");
}

TEST(StatusLine, LiesBelowWindowsThatReachTheBottomRow) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  desk.system.SetStatusLine(std::string(80, 's'));
  // Drag Main's bottom-right corner onto the status row.
  desk.Press(23, 78);
  desk.MoveTo(24, 78);
  desk.Release(24, 78);
  const std::string row = Row(desk.Screen(), kStatusRow);
  EXPECT_NE(row, std::string(80, 's')) << "Main's bottom border lies over it";
  EXPECT_EQ(row.substr(79), "s") << "beside Main the status line shows";
}

TEST(StatusLine, AMaximizedWindowLeavesItsRow) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  desk.system.ShowWindow("Note");
  desk.system.SetStatusLine(" status");
  desk.Click(8, 30 + 30 - 4);  // Note's maximize button
  const ui::CellScreen& screen = desk.Screen();
  // The frame takes rows 1-23: its bottom border on row 23, the status line below it.
  EXPECT_EQ(Row(screen, 1).substr(0, 1), "\xda");
  EXPECT_EQ(Row(screen, kStatusRow - 1).substr(0, 1), "\xc0");
  EXPECT_EQ(Row(screen, kStatusRow), " status" + std::string(73, ' '));
  EXPECT_TRUE(InStatusColours(screen, kStatusRow));

  // Without the status line the window takes the bottom row again.
  desk.system.ClearStatusLine();
  EXPECT_EQ(Row(desk.Screen(), kStatusRow).substr(0, 1), "\xc0");
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_maximized")) << "as without a status line";
}

}  // namespace
}  // namespace tunelo::test
