// Where things are.

#include "ui/layout.h"

#include <algorithm>

#include "ui/caption.h"

namespace tunelo::ui {
namespace {

// The pitch leaves one empty column between neighbouring icons.
constexpr int kIconWidth = 15, kIconPitch = 16;

}  // namespace

// Rectangles that do not meet give a height or width of 0 rather than a negative one: rows 0 to 4
// against rows 8 to 9 give 4 - 8 + 1 = -3, raised to 0.
Rect Rect::Intersect(const Rect& other) const {
  int top_ = std::max(top, other.top), left_ = std::max(left, other.left);
  int bottom = std::min(Bottom(), other.Bottom()), right = std::min(Right(), other.Right());
  return {top_, left_, std::max(0, bottom - top_ + 1), std::max(0, right - left_ + 1)};
}

Rect StatusLineRect() {
  return {kScreenRows - 1, 0, 1, kScreenColumns};
}

Rect MaximizedRect(bool status_line) {
  Rect rect = kMaximizedRect;
  if (status_line) --rect.height;
  return rect;
}

Rect WindowArea(bool status_line) {
  return {0, 0, status_line ? kScreenRows - 1 : kScreenRows, kScreenColumns};
}

// With bottom 23, a frame at top 20 and height 6 moves up to top 18 uncut; one of height 30 goes
// to top 0 and is cut to 24 rows.
Rect KeepAbove(Rect frame, int bottom) {
  if (frame.Bottom() <= bottom) return frame;
  frame.top = std::max(0, bottom - frame.height + 1);
  frame.height = std::min(frame.height, bottom - frame.top + 1);
  return frame;
}

Rect FrameFor(const Rect& normal, Sizing sizing, Sizing before_minimize, const Rect& maximized) {
  const bool is_maximized = sizing == Sizing::Maximized ||
                            (sizing == Sizing::Minimized && before_minimize == Sizing::Maximized);
  return is_maximized ? maximized : normal;
}

// The buttons are placed from the right, inside the corner cell. With the frame's right edge at
// column 79, maximize starts at 76 and minimize at 73; without a maximize button, minimize takes
// 76. Parts the description lacks keep -1, which HitFrame relies on.
WindowLayout LayoutWindow(const WindowDescription& d, const Rect& frame) {
  WindowLayout layout;
  layout.frame = frame;
  const Rect& f = layout.frame;
  int menu_rows = d.menus.empty() ? 0 : 1;
  if (menu_rows) layout.menu_row = f.top + 1;
  layout.inside = {f.top + 1 + menu_rows, f.left + 1, std::max(0, f.height - 2 - menu_rows),
                   std::max(0, f.width - 2)};
  if (d.control_menu) layout.control_box_left = f.left + 1;
  int right = f.Right();
  if (d.maximize_button) {
    right -= 3;
    layout.maximize_left = right;
  }
  if (d.minimize_button) {
    right -= 3;
    layout.minimize_left = right;
  }
  return layout;
}

Rect ControlRect(const Rect& inside, const ControlDescription& c) {
  return {inside.top + c.top, inside.left + c.left, c.height, c.width};
}

// Titles adjoin without gaps, each two cells wider than its parsed text. With the inside starting
// at column 1, texts of 4 and 3 cells take columns 2 to 7 and 8 to 12.
std::vector<Rect> MenuTitleRects(const WindowLayout& layout,
                                 const std::vector<MenuDescription>& menus) {
  std::vector<Rect> titles;
  int column = layout.inside.left + 1;
  for (const MenuDescription& m : menus) {
    int width = static_cast<int>(ParseCaption(m.caption).text.size()) + 2;
    titles.push_back({layout.menu_row, column, 1, width});
    column += width;
  }
  return titles;
}

// Compares columns only; the caller must already know that the row is the menu bar's.
int MenuTitleAt(const std::vector<Rect>& titles, int column) {
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (column >= titles[i].left && column <= titles[i].Right()) return static_cast<int>(i);
  }
  return -1;
}

// On an 80-column screen five icons fit a row, so slot 6 lies one row above the bottom, at column
// 16.
Rect IconRect(int slot, int bottom) {
  const int per_row = kScreenColumns / kIconPitch;
  return {bottom - slot / per_row, (slot % per_row) * kIconPitch, 1, kIconWidth};
}

Rect DropDownRect(int top, int left, int entries, int text_width) {
  Rect rect{top, left, entries + 2, text_width + 4};
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires, when the box
  // is larger than the screen.
  rect.left = std::clamp(rect.left, 0, std::max(0, kScreenColumns - rect.width));
  rect.top = std::clamp(rect.top, 0, std::max(0, kScreenRows - rect.height));
  return rect;
}

// The top and bottom border rows give -1, while the side columns count as part of their entry's
// row.
int DropDownEntryAt(const Rect& drop_down, int row, int column) {
  if (!drop_down.Contains(row, column) || row <= drop_down.top || row >= drop_down.Bottom()) {
    return -1;
  }
  return row - drop_down.top - 1;
}

Rect KeepOnScreen(Rect frame) {
  frame.top = std::clamp(frame.top, 0, kScreenRows - 1);
  // Three columns stay visible at either side: a window 20 wide may go left to -17, where its
  // right edge is at column 2.
  frame.left = std::clamp(frame.left, std::min(0, 3 - frame.width), kScreenColumns - 3);
  return frame;
}

// Leaves one inside row between the borders, below the menu bar if there is one.
int MinimumWindowHeight(const WindowDescription& description) {
  return description.menus.empty() ? 3 : 4;
}

// A text of two lines, the longest of 4 characters, gets 8 rows and, as 4 + 8 is below the
// minimum, 24 columns. A trailing line feed adds a line.
Rect MessageBoxRect(std::string_view text) {
  int longest = 0, lines = 1, length = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      length = 0;
    } else if (c != '\r') {
      longest = std::max(longest, ++length);
    }
  }
  int width = std::clamp(longest + 8, 24, kScreenColumns - 2);
  int height = std::min(lines + 6, kScreenRows - 1);
  return {(kScreenRows - height) / 2, (kScreenColumns - width) / 2, height, width};
}

Rect MessageBoxOkRect(const Rect& box) {
  return {box.Bottom() - 2, box.left + (box.width - 8) / 2, 1, 8};
}

// The top row is decided first, so its corners belong to the title bar and not the border. Border
// columns come before the menu row, so the menu bar's end cells are border.
FrameHit HitFrame(const WindowLayout& layout, int row, int column) {
  const Rect& frame = layout.frame;
  auto on = [&](int left) { return left >= 0 && column >= left && column < left + 3; };
  if (row == frame.top) {
    if (on(layout.control_box_left)) return {FramePart::ControlBox};
    if (on(layout.minimize_left)) return {FramePart::Minimize};
    if (on(layout.maximize_left)) return {FramePart::Maximize};
    return {FramePart::TitleBar};
  }
  const bool right = column == frame.Right(), bottom = row == frame.Bottom();
  if (right || bottom || column == frame.left) return {FramePart::Border, right, bottom};
  if (row == layout.menu_row) return {FramePart::MenuBar};
  return {FramePart::Inside};
}

}  // namespace tunelo::ui
