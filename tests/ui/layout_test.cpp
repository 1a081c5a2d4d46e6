// Layout functions: a window's parts, hit tests, drop-downs, icons, the message box.

#include "ui/layout.h"

#include <gtest/gtest.h>

namespace tunelo::ui {
namespace {

// Builds a window description with at most one menu, "File", which has no entries, and leaves
// whatever isn't set here at its default.
WindowDescription Plain(bool menus, bool control_menu, bool minimize, bool maximize) {
  WindowDescription d;
  if (menus) d.menus = {{"file", "&File", {}}};
  d.control_menu = control_menu;
  d.minimize_button = minimize;
  d.maximize_button = maximize;
  return d;
}

TEST(Layout, WindowParts) {
  // The four numbers are screen positions: menu_row is a row, the others are the left columns of
  // the title bar's boxes. A part the window lacks is -1.
  struct Case {
    const char* what;
    WindowDescription description;
    Rect inside;
    int menu_row, control_box, minimize, maximize;
  };
  // Rects read top, left, height, width, so this frame covers rows 2 to 9 and columns 10 to 39.
  // The border takes one cell on each side, and a menu bar takes one more row: the inside is 8 - 2
  // - 1 = 5 rows high with menus and 6 without. The rightmost button starts at 10 + 30 - 4 = 36
  // and the next one three columns to its left, at 33. A minimize button on its own therefore
  // moves to 36.
  const Rect frame{2, 10, 8, 30};
  for (const Case& c : {
           Case{"all", Plain(true, true, true, true), {4, 11, 5, 28}, 3, 11, 33, 36},
           Case{"no menus", Plain(false, true, true, true), {3, 11, 6, 28}, -1, 11, 33, 36},
           Case{"bare", Plain(false, false, false, false), {3, 11, 6, 28}, -1, -1, -1, -1},
           Case{"minimize only", Plain(false, false, true, false), {3, 11, 6, 28}, -1, -1, 36, -1},
       }) {
    SCOPED_TRACE(c.what);
    const WindowLayout layout = LayoutWindow(c.description, frame);
    EXPECT_EQ(layout.frame, frame);
    EXPECT_EQ(layout.inside, c.inside);
    EXPECT_EQ(layout.menu_row, c.menu_row);
    EXPECT_EQ(layout.control_box_left, c.control_box);
    EXPECT_EQ(layout.minimize_left, c.minimize);
    EXPECT_EQ(layout.maximize_left, c.maximize);
  }
}

TEST(Layout, FrameForSizing) {
  const Rect normal{2, 10, 8, 30};
  EXPECT_EQ(FrameFor(normal, Sizing::Normal, Sizing::Normal), normal);
  // Maximized: every row but the top one, which a 24-row terminal leaves out.
  EXPECT_EQ(FrameFor(normal, Sizing::Maximized, Sizing::Normal), (Rect{1, 0, 24, 80}));
  // For a minimized window the third argument decides which frame it keeps: the normal one here,
  // the maximized one in the next check.
  EXPECT_EQ(FrameFor(normal, Sizing::Minimized, Sizing::Normal), normal);
  EXPECT_EQ(FrameFor(normal, Sizing::Minimized, Sizing::Maximized), (Rect{1, 0, 24, 80}));
  // The optional last argument replaces the maximized area. With a status line it is one row
  // shorter, 23 rows instead of 24.
  EXPECT_EQ(FrameFor(normal, Sizing::Maximized, Sizing::Normal, MaximizedRect(true)),
            (Rect{1, 0, 23, 80}));
}

// A frame that reaches below the area's bottom row moves up, keeping its size, as far as
// the screen's top row, and is cut there when it is taller than the area.
TEST(Layout, KeepAbove) {
  struct Case {
    Rect frame, kept;
  };
  // Bottom() is the last row inside the area, 23 here. A frame that fits has top + height - 1 <=
  // 23, so one 8 rows high goes to 23 - 8 + 1 = 16. For 25 rows the same sum gives -1, hence row 0
  // and a cut to 24 rows.
  const int bottom = WindowArea(true).Bottom();
  const Case cases[] = {
      {{3, 0, 21, 80}, {3, 0, 21, 80}},    // ends on the row above: as it is
      {{3, 0, 22, 80}, {2, 0, 22, 80}},    // one row too low: one row higher
      {{20, 45, 8, 30}, {16, 45, 8, 30}},  // below the screen's bottom too
      {{1, 0, 25, 80}, {0, 0, 24, 80}},    // taller than the area: from row 0, cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepAbove(c.frame, bottom), c.kept) << c.frame.top << "," << c.frame.height;
  }
  EXPECT_EQ(bottom, kScreenRows - 2);
  EXPECT_EQ(WindowArea(false), kScreenRect);
}

TEST(Layout, HitFrame) {
  struct Case {
    int row, column;
    FramePart part;
    bool right, bottom;
  };
  // The control box covers columns 11 to 13. Both top corners count as title bar, not border, and
  // the left border sets neither flag; right and bottom are both set just at the bottom-right
  // corner.
  const WindowLayout layout = LayoutWindow(Plain(true, true, true, true), {2, 10, 8, 30});
  for (const Case& c : {
           Case{2, 10, FramePart::TitleBar, false, false},
           Case{2, 11, FramePart::ControlBox, false, false},
           Case{2, 13, FramePart::ControlBox, false, false},
           Case{2, 14, FramePart::TitleBar, false, false},
           Case{2, 33, FramePart::Minimize, false, false},
           Case{2, 36, FramePart::Maximize, false, false},
           Case{2, 39, FramePart::TitleBar, false, false},
           Case{3, 10, FramePart::Border, false, false},
           Case{5, 39, FramePart::Border, true, false},
           Case{9, 20, FramePart::Border, false, true},
           Case{9, 39, FramePart::Border, true, true},
           Case{3, 20, FramePart::MenuBar, false, false},
           Case{4, 11, FramePart::Inside, false, false},
       }) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    const FrameHit hit = HitFrame(layout, c.row, c.column);
    EXPECT_EQ(hit.part, c.part);
    EXPECT_EQ(hit.right, c.right);
    EXPECT_EQ(hit.bottom, c.bottom);
  }
}

TEST(Layout, MenuTitlesAndDropDowns) {
  WindowDescription d = Plain(true, true, true, true);
  d.menus.push_back({"help", "&Help", {}});
  const WindowLayout layout = LayoutWindow(d, {2, 10, 8, 30});
  const std::vector<Rect> titles = MenuTitleRects(layout, d.menus);
  ASSERT_EQ(titles.size(), 2u);
  // The first title starts one column in from the inside's left edge. Its width is the caption
  // without the "&" plus a space on either side, 4 + 2 = 6, and the next title follows without a
  // gap.
  EXPECT_EQ(titles[0], (Rect{3, 12, 1, 6}));  // " File "
  EXPECT_EQ(titles[1], (Rect{3, 18, 1, 6}));
  EXPECT_EQ(MenuTitleAt(titles, 11), -1);
  EXPECT_EQ(MenuTitleAt(titles, 17), 0);
  EXPECT_EQ(MenuTitleAt(titles, 18), 1);
  EXPECT_EQ(MenuTitleAt(titles, 24), -1);

  // Three entries with a text width of 5 give 3 + 2 rows and 5 + 4 columns. Near the corner the
  // box is moved, not cut: top 25 - 5 = 20, left 80 - 9 = 71.
  EXPECT_EQ(DropDownRect(4, 12, 3, 5), (Rect{4, 12, 5, 9}));
  EXPECT_EQ(DropDownRect(23, 78, 3, 5), (Rect{20, 71, 5, 9}));  // kept on the screen
  const Rect drop{4, 12, 5, 9};
  EXPECT_EQ(DropDownEntryAt(drop, 4, 14), -1);  // its border
  EXPECT_EQ(DropDownEntryAt(drop, 5, 14), 0);
  // Column 20 is the box's right border and still picks the entry of its row; column 21 is
  // outside.
  EXPECT_EQ(DropDownEntryAt(drop, 7, 20), 2);
  EXPECT_EQ(DropDownEntryAt(drop, 8, 14), -1);
  EXPECT_EQ(DropDownEntryAt(drop, 6, 21), -1);
}

TEST(Layout, IconsAndMessageBox) {
  // Icons are 15 columns wide and start 16 apart, so five fit in a row (the fifth at 4 * 16 = 64)
  // and the sixth starts a new row above.
  EXPECT_EQ(IconRect(0), (Rect{24, 0, 1, 15}));
  EXPECT_EQ(IconRect(4), (Rect{24, 64, 1, 15}));
  EXPECT_EQ(IconRect(5), (Rect{23, 0, 1, 15}));
  // Above a status line on the bottom row.
  EXPECT_EQ(IconRect(0, WindowArea(true).Bottom()), (Rect{23, 0, 1, 15}));
  EXPECT_EQ(IconRect(5, WindowArea(true).Bottom()), (Rect{22, 0, 1, 15}));

  EXPECT_EQ(MessageBoxRect("Hi"), (Rect{9, 28, 7, 24}));  // the narrowest box
  // The width is the longest line plus 8, 27 + 8 = 35, and the CR LF pair counts as one line
  // break. Centring rounds down: left (80 - 35) / 2 = 22, top (25 - 8) / 2 = 8. The button is
  // centred in the box the same way, at 22 + (35 - 8) / 2 = 35.
  const Rect two_lines = MessageBoxRect("A longer first line of text\r\nand a second");
  EXPECT_EQ(two_lines, (Rect{8, 22, 8, 35}));
  EXPECT_EQ(MessageBoxOkRect(two_lines), (Rect{13, 35, 1, 8}));
}

TEST(Layout, KeepOnScreen) {
  // A window may hang over the sides as long as three columns stay visible: -17 + 20 = 3 on the
  // left, 80 - 77 = 3 on the right. Its top row stays within rows 0 to 24, so the title bar can
  // still be reached.
  EXPECT_EQ(KeepOnScreen({-4, -50, 5, 20}), (Rect{0, -17, 5, 20}));
  EXPECT_EQ(KeepOnScreen({30, 90, 5, 20}), (Rect{24, 77, 5, 20}));
  EXPECT_EQ(KeepOnScreen({3, 4, 5, 20}), (Rect{3, 4, 5, 20}));
}

}  // namespace
}  // namespace tunelo::ui
