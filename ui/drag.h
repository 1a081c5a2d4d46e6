#pragma once
// What the pressed mouse button is doing, and moving or sizing a window with the arrow
// keys (from its control menu).

#include "ui/layout.h"

namespace tunelo::ui {

struct Drag {
  enum class Kind { MoveWindow, SizeWindow, Control, MenuItem };
  Kind kind = Kind::MoveWindow;
  int serial = 0;
  int control = -1;  // Control: the pressed control
  int grab_row = 0, grab_column = 0;
  Rect start;                          // the window's normal place when pressed
  bool width = false, height = false;  // which edges a size drag moves
  bool over = true;                    // a pressed control: the pointer is still on it

  // A window being moved or sized (now: its normal place): where it goes with the
  // pointer at (row, column).
  Rect DraggedFrame(const Rect& now, int minimum_height, int row, int column) const;
};

struct KeyTrack {
  int serial = 0;
  bool size = false;
  Rect original;

  // One key on the window's normal place (Enter keeps it, Esc puts it back); returns
  // whether the tracking goes on.
  bool Key(const KeyEvent& key, Rect& frame, int minimum_height) const;
};

}  // namespace tunelo::ui
