#pragma once
// Moving or sizing a window: with the mouse on its title bar or border, or with the
// arrow keys (from its control menu). The layer of input that holds either.

#include <optional>

#include "ui/input_chain.h"
#include "ui/layout.h"
#include "ui/window_stack.h"

namespace tunelo::ui {

struct Drag {
  enum class Kind { MoveWindow, SizeWindow };
  Kind kind = Kind::MoveWindow;
  int serial = 0;
  int grab_row = 0, grab_column = 0;
  Rect start;                          // the window's normal place when pressed
  bool width = false, height = false;  // which edges a size drag moves

  // Where the pointer at (row, column) asks the window to go: start moved, or its edges
  // moved; the window stack keeps it within its limits.
  Rect DraggedFrame(int row, int column) const;
};

struct KeyTrack {
  int serial = 0;
  bool size = false;
  Rect original;

  // One key on the window's normal place (an arrow moves it or its bottom-right corner a
  // cell, Enter keeps it, Esc puts it back); returns whether the tracking goes on.
  bool Key(const KeyEvent& key, Rect& frame) const;
};

// While a window is dragged it takes the pointer's moves and its release; while it is
// tracked, every key.
class TrackLayer : public InputLayer {
 public:
  explicit TrackLayer(WindowStack& windows) : windows_(windows) {}

  void StartDrag(const Drag& drag) { drag_ = drag; }
  void StartKeyTrack(int serial, bool size);

  bool Handle(const InputEvent& event) override;
  void LetGo() override {
    drag_.reset();
    track_.reset();
  }

 private:
  bool Key(const KeyEvent& key);
  bool Mouse(const MouseEvent& mouse);

  WindowStack& windows_;
  std::optional<Drag> drag_;
  std::optional<KeyTrack> track_;
};

}  // namespace tunelo::ui
