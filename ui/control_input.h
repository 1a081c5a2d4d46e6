#pragma once
// The active window's controls as the last layer of input: the focus keys (Tab, the
// arrows, Enter, Space) and the mouse on its inside, a button held down until its release,
// a control that clicks on press (ClickOn::Press) let go on its release.

#include <optional>

#include "ui/events.h"
#include "ui/input_chain.h"
#include "ui/window_stack.h"

namespace tunelo::ui {

// A control that reports on release, with the mouse button down on it.
struct PressedControl {
  int serial = 0;
  int control = -1;
  bool over = true;  // the pointer is still on it
};

class ControlsLayer : public InputLayer {
 public:
  ControlsLayer(WindowStack& windows, EventDispatch& events) : windows_(windows), events_(events) {}

  const std::optional<PressedControl>& Pressed() const { return pressed_; }

  // A press is on the active window's inside (the layers before see to it).
  bool Handle(const InputEvent& event) override;
  // What the mouse held is let go: a control that clicked on its press gets its Release
  // event.
  void LetGo() override;

 private:
  bool Key(const KeyEvent& key);
  // The keys of the text view with the focus: it moves its cursor itself and reports the
  // move (a click), and hands the keys that edit to the program (KeyPress).
  bool ViewKey(const Window& window, TextView& view, const KeyEvent& key);
  // A press on a window's text view places its cursor.
  bool ViewPress(const Window& window, const MouseEvent& mouse);
  bool Press(const MouseEvent& mouse);
  bool Follow(const MouseEvent& mouse);  // a move or the release of a pressed control

  WindowStack& windows_;
  EventDispatch& events_;
  std::optional<PressedControl> pressed_;
  // A control that clicks on press (ClickOn::Press), under the mouse button since then.
  std::optional<PressedControl> held_press_;
};

}  // namespace tunelo::ui
