// The active window's controls.

#include "ui/control_input.h"

#include "ui/controls.h"
#include "ui/window_controls.h"

namespace tunelo::ui {

bool ControlsLayer::Handle(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return Key(*key);
  const auto* mouse = std::get_if<MouseEvent>(&event);
  if (!mouse) return false;
  return mouse->action == MouseEvent::Action::Press ? Press(*mouse) : Follow(*mouse);
}

bool ControlsLayer::Key(const KeyEvent& key) {
  const Window* window = windows_.Active();
  if (!window) return false;
  switch (key.key) {
    case Key::Tab:
      windows_.MoveFocus(window->serial, key.shift ? -1 : 1);
      return true;
    case Key::BackTab:
    case Key::Left:
    case Key::Up:
      windows_.MoveFocus(window->serial, -1);
      return true;
    case Key::Right:
    case Key::Down:
      windows_.MoveFocus(window->serial, 1);
      return true;
    case Key::Space:
    case Key::Enter: {
      int pressed = FocusedButton(*window);
      if (pressed < 0 && key.key == Key::Enter) pressed = DefaultButton(*window);
      if (pressed >= 0) PostClick(events_, *window, pressed);
      return true;
    }
    default:
      return false;
  }
}

bool ControlsLayer::Press(const MouseEvent& mouse) {
  const Window* window = windows_.Active();
  if (!window) return false;
  if (!windows_.Describe(*window).enabled) return true;
  const int index = ControlAt(*window, windows_.Layout(*window), mouse.row, mouse.column);
  if (index < 0) return true;
  const ControlDescription& control = window->controls[static_cast<std::size_t>(index)];
  const ControlKindBehaviour& behaviour = BehaviourOf(control.kind);
  if (!behaviour.clicks || !control.enabled) return true;
  windows_.FocusOnClick(window->serial, index);
  if (control.click_on == ClickOn::Press) {
    PostClick(events_, *window, index);
    held_press_ = PressedControl{window->serial, index, true};
  } else {
    pressed_ = PressedControl{window->serial, index, true};
  }
  return true;
}

void ControlsLayer::LetGo() {
  pressed_.reset();
  if (!held_press_) return;
  const PressedControl held = *held_press_;
  held_press_.reset();
  if (const Window* window = windows_.FindSerial(held.serial)) {
    PostRelease(events_, *window, held.control);
  }
}

bool ControlsLayer::Follow(const MouseEvent& mouse) {
  if (held_press_ && mouse.action == MouseEvent::Action::Release) {
    LetGo();
    return true;
  }
  if (!pressed_) return false;
  const PressedControl held = *pressed_;
  if (mouse.action == MouseEvent::Action::Release) pressed_.reset();
  const Window* window = windows_.FindSerial(held.serial);
  if (!window) return true;
  const bool over =
      ControlAt(*window, windows_.Layout(*window), mouse.row, mouse.column) == held.control;
  if (pressed_) {
    pressed_->over = over;
  } else if (over) {
    PostClick(events_, *window, held.control);
  }
  return true;
}

}  // namespace tunelo::ui
