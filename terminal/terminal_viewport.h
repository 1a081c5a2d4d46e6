#pragma once
// Where the 80x25 screen sits on a terminal of a given size, and which screen cell a
// mouse report on the terminal lands on.

#include <optional>
#include <string>

#include "ui/terminal.h"

namespace tunelo::ui {

// Terminal row = screen row + row_offset, terminal column = screen column +
// column_offset. Screen rows that fall outside the terminal are left out (on a
// 24-row terminal the top one). A terminal that is too small shows a notice instead.
struct Viewport {
  bool fits = true;
  int row_offset = 0;
  int column_offset = 0;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// What the input needs of the output: where the screen sits (for the mouse), and a
// resize taken and drawn.
class ScreenPlace {
 public:
  virtual ~ScreenPlace() = default;
  virtual const Viewport& Where() const = 0;
  virtual void Resize() = 0;
};

Viewport ViewportFor(int terminal_rows, int terminal_columns);

// "Tunelo needs a terminal of at least 80x24; this one is 70x20"
std::string TooSmallNotice(int terminal_rows, int terminal_columns);

// A mouse event in terminal cells (from 0) moved into screen cells; nothing when it is
// off the screen or the notice is shown.
std::optional<MouseEvent> MouseOnScreen(MouseEvent event, const Viewport& viewport);

}  // namespace tunelo::ui
