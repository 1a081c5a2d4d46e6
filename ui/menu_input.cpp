// The open menu as a layer of input.

#include "ui/menu_input.h"

namespace tunelo::ui {

// Routes keys and mouse events to the open menu and carries out what they choose. An event first
// drops a stale menu, then goes to Key or Mouse; both hand a finished choice to Apply, which posts
// a click for a bar item or runs a control command. pointer_down_ links a press to the moves and
// release that follow it.
void MenuLayer::OpenByPress(int serial, int menu) {
  menus_.OpenBar(serial, menu);
  pointer_down_ = true;
}

bool MenuLayer::Handle(const InputEvent& event) {
  menus_.CloseStale();
  if (const auto* key = std::get_if<KeyEvent>(&event)) return Key(*key);
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) return Mouse(*mouse);
  return false;
}

bool MenuLayer::Key(const KeyEvent& key) {
  if (!menus_.Current()) return false;
  const Menus::KeyResult result = menus_.Key(key);
  if (result.chosen) Apply(*result.chosen);
  return result.taken;
}

bool MenuLayer::Mouse(const MouseEvent& mouse) {
  if (mouse.action == MouseEvent::Action::Press) {
    if (!menus_.Current()) return false;
    // Press may close the menu or hit no entry; the event is taken all the same, so the press
    // never reaches what lies under the menu.
    pointer_down_ = menus_.Press(mouse);
    return true;
  }
  if (!pointer_down_) return false;
  // A key such as Esc can close the menu while the button is still down; -1 then lets the move or
  // release pass without touching a menu.
  const int entry = menus_.Current() ? menus_.EntryAt(mouse.row, mouse.column) : -1;
  if (mouse.action == MouseEvent::Action::Move) {
    if (entry >= 0) menus_.Select(entry);
    return true;
  }
  pointer_down_ = false;
  if (entry >= 0) {
    if (std::optional<MenuChoice> chosen = menus_.Choose(entry)) Apply(*chosen);
  }
  return true;
}

void MenuLayer::Apply(const MenuChoice& choice) {
  const Window* window = windows_.FindSerial(choice.serial);
  if (!window) return;
  if (choice.menu >= 0) {
    const MenuDescription& menu =
        windows_.Describe(*window).menus[static_cast<std::size_t>(choice.menu)];
    events_.Post(choice.serial, menu.items[static_cast<std::size_t>(choice.entry)].name,
                 Event::Click);
  } else {
    // The cast relies on ControlMenuEntries listing its rows in enum order: row 4 is Maximize.
    RunControlCommand(choice.serial, static_cast<ControlCommand>(choice.entry));
  }
}

void MenuLayer::RunControlCommand(int serial, ControlCommand command) {
  switch (command) {
    case ControlCommand::Restore:
      windows_.RestoreSize(serial);
      break;
    case ControlCommand::Move:
    case ControlCommand::Size:
      track_.StartKeyTrack(serial, command == ControlCommand::Size);
      break;
    case ControlCommand::Minimize:
      windows_.Minimize(serial);
      break;
    case ControlCommand::Maximize:
      windows_.Maximize(serial);
      break;
    case ControlCommand::Close:
      windows_.Close(serial);
      break;
  }
}

}  // namespace tunelo::ui
