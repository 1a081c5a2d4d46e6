// The status line: the desktop's bottom row as the program sets it, cut or padded to the
// width, below the windows, and the row a maximized window leaves to it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Whatever the windows do, the status line stays whole: frames stop above it and icons
// line up above it. Each case acts on a fresh desk and finds a glyph where it expects it.
TEST(StatusLine, WindowsAndIconsKeepAboveIt) {
  struct Case {
    const char* what;
    std::function<void(Desk&)> act;
    int row, column;
    std::uint8_t glyph;
  };
  const Case cases[] = {
      {"Main's bottom-right corner dragged onto it stops on the row above",
       [](Desk& d) {
         d.Press(23, 78);
         d.MoveTo(24, 78);
         d.Release(24, 78);
       },
       23, 78, 217},
      {"Main, which fills the rows above, dragged down stays",
       [](Desk& d) {
         d.Press(1, 40);
         d.MoveTo(3, 40);
         d.Release(3, 40);
       },
       1, 0, 218},
      {"Info dragged far down stops with its bottom border on the row above",
       [](Desk& d) {
         d.system.ShowWindow("Info");
         d.Press(4, 20);
         d.MoveTo(20, 20);
         d.Release(20, 20);
       },
       23, 10, 192},
      {"Main moved down with the keys (control menu, Move) stays",
       [](Desk& d) {
         d.Key(ui::Key::Space, true);
         d.Letter('m');
         for (int i = 0; i < 4; ++i) d.Key(ui::Key::Down);
         d.Key(ui::Key::Enter);
       },
       1, 0, 218},
      {"Info sized down with the keys (control menu, Size) stops on the row above",
       [](Desk& d) {
         d.system.ShowWindow("Info");
         d.Key(ui::Key::Space, true);
         d.Letter('s');
         for (int i = 0; i < 15; ++i) d.Key(ui::Key::Down);
         d.Key(ui::Key::Enter);
       },
       23, 10, 192},
      {"minimized Main's icon lies on the row above", [](Desk& d) { d.Click(1, 73); }, 23, 1, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    ASSERT_TRUE(desk.Start());
    desk.system.SetStatusLine(std::string(80, 's'));
    c.act(desk);
    EXPECT_EQ(Row(desk.Screen(), kStatusRow), std::string(80, 's'));
    EXPECT_TRUE(InStatusColours(desk.Screen(), kStatusRow));
    EXPECT_EQ(desk.Screen().At(c.row, c.column).glyph, c.glyph)
        << "at " << c.row << "," << c.column;
  }
}

// A window whose place reaches the status line's row shows higher, at its size, while the
// status line shows, and at its place again once it is cleared.
TEST(StatusLine, AWindowPlacedOnItsRowShowsHigherUntilItIsCleared) {
  std::vector<ui::WindowDescription> windows = DeskWindows();
  windows[3].top = 20;  // Free: 8 rows from row 20
  Desk desk(windows);
  ASSERT_TRUE(desk.Start());
  desk.system.SetStatusLine(std::string(80, 's'));
  desk.system.ShowWindow("Free");
  EXPECT_EQ(desk.Screen().At(16, 45).glyph, 218);
  EXPECT_EQ(desk.Screen().At(23, 45).glyph, 192);
  EXPECT_EQ(Row(desk.Screen(), kStatusRow), std::string(80, 's'));
  desk.system.ClearStatusLine();
  EXPECT_EQ(desk.Screen().At(20, 45).glyph, 218);
  EXPECT_EQ(desk.Screen().At(16, 45).glyph, ' ') << "Main's inside where its corner was";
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
