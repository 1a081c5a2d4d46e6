// The active window's controls.

#include "ui/control_input.h"

#include "ui/controls.h"
#include "ui/window_controls.h"

namespace tunelo::ui {

// Turns keys and mouse actions into focus moves, cursor moves and posted events for the active
// window. A key is offered to the focused text view first, and what the view leaves goes to the
// focus and button keys. A mouse press starts in Press, and later moves and the release go to
// Follow. Between the two, pressed_ remembers a control whose click waits for the release, and
// held_press_ one that has clicked already. Both keep the window's serial and look it up again,
// since the window may be gone by then.
bool ControlsLayer::Handle(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return Key(*key);
  if (std::holds_alternative<PasteEvent>(event)) {
    // A paste goes to the text view with the focus, whole; elsewhere it is dropped.
    const Window* window = windows_.Active();
    if (window && windows_.View(window->serial, window->focus)) {
      events_.Post(window->serial, window->controls[static_cast<std::size_t>(window->focus)].name,
                   Event::KeyPress);
    }
    return true;
  }
  const auto* mouse = std::get_if<MouseEvent>(&event);
  if (!mouse) return false;
  return mouse->action == MouseEvent::Action::Press ? Press(*mouse) : Follow(*mouse);
}

bool ControlsLayer::ViewKey(const Window& window, TextView& view, const KeyEvent& key) {
  const auto moved = [&](void (TextView::*move)()) {
    (view.*move)();
    // Posted for every cursor key, even when the cursor had nowhere to go.
    PostClick(events_, window, window.focus);
    return true;
  };
  // An Alt key goes back to Key, where Alt+Left, for example, moves the focus.
  if (key.alt) return false;
  switch (key.key) {
    case Key::Left:
      return moved(&TextView::Left);
    case Key::Right:
      return moved(&TextView::Right);
    case Key::Up:
      return moved(&TextView::Up);
    case Key::Down:
      return moved(&TextView::Down);
    case Key::Home:
      return moved(key.ctrl ? &TextView::TextHome : &TextView::LineHome);
    case Key::End:
      return moved(key.ctrl ? &TextView::TextEnd : &TextView::LineEnd);
    case Key::PageUp:
      return moved(&TextView::PageUp);
    case Key::PageDown:
      return moved(&TextView::PageDown);
    case Key::Character:
    case Key::Space:
    case Key::Backspace:
    case Key::Delete:
    case Key::Enter:
      // Without Ctrl, Enter and Space end here as KeyPress, so Enter in a text view doesn't reach
      // the default button. With Ctrl they go on to the button keys in Key.
      if (key.ctrl) return false;
      events_.Post(window.serial, window.controls[static_cast<std::size_t>(window.focus)].name,
                   Event::KeyPress);
      return true;
    default:
      return false;
  }
}

bool ControlsLayer::ViewPress(const Window& window, const MouseEvent& mouse) {
  const Rect inside = windows_.Layout(window).inside;
  if (window.views.empty() || !inside.Contains(mouse.row, mouse.column)) return false;
  // The map's key is the control's index, so View() below finds a view for it. The click is passed
  // on relative to the inside: row 8 with inside.top 5 becomes row 3.
  const int index = window.views.begin()->first;
  windows_.Focus(window.serial, index);
  windows_.View(window.serial, index)->Click(mouse.row - inside.top, mouse.column - inside.left);
  PostClick(events_, window, index);
  return true;
}

bool ControlsLayer::Key(const KeyEvent& key) {
  const Window* window = windows_.Active();
  if (!window) return false;
  if (TextView* view = windows_.View(window->serial, window->focus)) {
    if (ViewKey(*window, *view, key)) return true;
  }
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
      // Space presses only the focused button, while Enter falls back to the default one. The key
      // counts as handled even when there is neither.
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
  // A disabled window swallows the press, as does an empty spot or a control that takes no clicks:
  // true means handled, not clicked.
  if (!windows_.Describe(*window).enabled) return true;
  if (ViewPress(*window, mouse)) return true;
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
    // Nothing is posted yet; Follow decides at the release.
    pressed_ = PressedControl{window->serial, index, true};
  }
  return true;
}

void ControlsLayer::LetGo() {
  pressed_.reset();
  if (!held_press_) return;
  // Copied and cleared before the event is posted, so one press gives at most one Release. A
  // control in pressed_ is dropped without a click.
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
  // A copy, because a release clears pressed_ on the next line; from there on, pressed_ still
  // being set means a move.
  const PressedControl held = *pressed_;
  if (mouse.action == MouseEvent::Action::Release) pressed_.reset();
  const Window* window = windows_.FindSerial(held.serial);
  if (!window) return true;
  const bool over =
      ControlAt(*window, windows_.Layout(*window), mouse.row, mouse.column) == held.control;
  if (pressed_) {
    // Sliding off and back before the release still clicks; releasing elsewhere doesn't.
    pressed_->over = over;
  } else if (over) {
    PostClick(events_, *window, held.control);
  }
  return true;
}

}  // namespace tunelo::ui
