#pragma once
// Where things are: rectangles, a window's parts for its place and size, icons, menus
// and the message box, and which part of a window a cell belongs to. Pure functions.

#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace tunelo::ui {

struct Rect {
  int top = 0, left = 0, height = 0, width = 0;
  int Bottom() const { return top + height - 1; }
  int Right() const { return left + width - 1; }
  bool Contains(int row, int column) const {
    return row >= top && row <= Bottom() && column >= left && column <= Right();
  }
  Rect Intersect(const Rect& other) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rect kScreenRect{0, 0, kScreenRows, kScreenColumns};
// A maximized window leaves the top row to the desktop: a 24-row terminal leaves that
// row out, and the title bar must stay in reach.
// While a status line shows, it keeps the bottom row too.
inline constexpr Rect kMaximizedRect{1, 0, kScreenRows - 1, kScreenColumns};
Rect StatusLineRect();
Rect MaximizedRect(bool status_line);
// The rows windows and icons may take: the whole screen, or all but the bottom row while a
// status line shows there.
Rect WindowArea(bool status_line);
// A frame kept out of the rows below `bottom`: moved up as far as the screen's top row,
// then cut there.
Rect KeepAbove(Rect frame, int bottom);
inline constexpr int kMinimumWindowWidth = 12;

enum class Sizing { Normal, Minimized, Maximized };

// Rows and columns of a window's parts for its current place and size.
struct WindowLayout {
  Rect frame;
  Rect inside;
  int menu_row = -1;  // screen row of the menu bar, or -1
  int control_box_left = -1, minimize_left = -1, maximize_left = -1;  // 3 cells each
};

// The frame a window takes: `maximized` when maximized (also as an icon of a maximized
// window), else its normal place.
Rect FrameFor(const Rect& normal, Sizing sizing, Sizing before_minimize,
              const Rect& maximized = kMaximizedRect);
WindowLayout LayoutWindow(const WindowDescription& description, const Rect& frame);
Rect ControlRect(const Rect& inside, const ControlDescription& control);
// The menu bar's titles, left to right.
std::vector<Rect> MenuTitleRects(const WindowLayout& layout,
                                 const std::vector<MenuDescription>& menus);
// The title at a column of the menu bar, or -1.
int MenuTitleAt(const std::vector<Rect>& titles, int column);

// The icon of a minimized window: slots fill the bottom row (of the window area) left to
// right, then the rows above.
Rect IconRect(int slot, int bottom = kScreenRows - 1);

// A drop-down of `entries` rows whose widest entry is `text_width` cells, opened at
// (top, left), kept on the screen.
Rect DropDownRect(int top, int left, int entries, int text_width);
// The entry of a drop-down at a screen cell, or -1.
int DropDownEntryAt(const Rect& drop_down, int row, int column);

// Keeps at least a few cells of a moved window's title bar on the screen.
Rect KeepOnScreen(Rect frame);
// The lowest height a window may be sized to.
int MinimumWindowHeight(const WindowDescription& description);

// The message box for a text (lines split at LF, CR ignored), and its OK button.
Rect MessageBoxRect(std::string_view text);
Rect MessageBoxOkRect(const Rect& box);

// The part of a window's frame a cell of it belongs to.
enum class FramePart { ControlBox, Minimize, Maximize, TitleBar, Border, MenuBar, Inside };
struct FrameHit {
  FramePart part = FramePart::Inside;
  bool right = false, bottom = false;  // a border cell on the right or bottom edge
};
// row, column must lie in layout.frame.
FrameHit HitFrame(const WindowLayout& layout, int row, int column);

}  // namespace tunelo::ui
