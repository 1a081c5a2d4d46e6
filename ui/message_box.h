#pragma once
// The message box: a modal box centred on the screen with an empty title, its text and
// one "OK" button that Enter, Space or Esc press too.

#include <string>

#include "ui/canvas.h"

namespace tunelo::ui {

class MessageBoxState {
 public:
  explicit MessageBoxState(std::string text) : text_(std::move(text)) {}

  // A key or a mouse event on the box; true once the box is closed.
  bool Key(const KeyEvent& key) const;
  bool Mouse(const MouseEvent& mouse);

  void Draw(CellScreen& screen) const;

 private:
  std::string text_;
  bool ok_down_ = false;  // the mouse button went down on OK
};

}  // namespace tunelo::ui
