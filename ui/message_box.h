#pragma once
// The message box: a modal box centred on the screen with an empty title, its text and
// one "OK" button that Enter, Space or Esc press too.

#include <optional>
#include <string>

#include "ui/canvas.h"
#include "ui/input_chain.h"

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

// The first layer of input: while a box is open it takes every key and mouse event.
class MessageBoxLayer : public InputLayer {
 public:
  void Open(std::string text) { box_.emplace(std::move(text)); }
  void Close() { box_.reset(); }
  bool IsOpen() const { return box_.has_value(); }
  void Draw(CellScreen& screen) const;

  bool Handle(const InputEvent& event) override;

 private:
  std::optional<MessageBoxState> box_;
};

}  // namespace tunelo::ui
