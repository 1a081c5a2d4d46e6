// Input: keys and the mouse, routed to the message box's loop, a key track, the open
// menu, the active window and its controls, or a drag.

#include <algorithm>

#include "ui/caption.h"
#include "ui/controls.h"
#include "ui/window_controls.h"
#include "ui/window_system_impl.h"

namespace tunelo::ui {

void WindowSystem::Impl::ForgetStale() {
  menus.CloseStale();
  if (drag && !windows.FindSerial(drag->serial)) drag.reset();
  if (track && !windows.FindSerial(track->serial)) track.reset();
}

void WindowSystem::Impl::Handle(const InputEvent& event) {
  ForgetStale();
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    HandleKey(*key);
  } else if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    HandleMouse(*mouse);
  } else if (std::holds_alternative<ResizeEvent>(event)) {
    Redraw(true);
  } else if (const auto* hang_up = std::get_if<HangUpEvent>(&event)) {
    throw ProgramEnd{128 + (hang_up->signal != 0 ? hang_up->signal : 1), false};
  }
}

void WindowSystem::Impl::Click(const Window& window, int control) {
  events.Post(window.serial, window.controls[static_cast<std::size_t>(control)].name, Event::Click);
}

void WindowSystem::Impl::ApplyChoice(const MenuChoice& choice) {
  const Window* window = windows.FindSerial(choice.serial);
  if (!window) return;
  if (choice.menu >= 0) {
    const MenuDescription& menu =
        windows.Describe(*window).menus[static_cast<std::size_t>(choice.menu)];
    events.Post(choice.serial, menu.items[static_cast<std::size_t>(choice.entry)].name,
                Event::Click);
  } else {
    RunControlCommand(choice.serial, static_cast<ControlCommand>(choice.entry));
  }
}

void WindowSystem::Impl::RunControlCommand(int serial, ControlCommand command) {
  Window* window = windows.FindSerial(serial);
  if (!window) return;
  switch (command) {
    case ControlCommand::Restore:
      windows.RestoreSize(serial);
      break;
    case ControlCommand::Move:
    case ControlCommand::Size:
      track = KeyTrack{serial, command == ControlCommand::Size, window->normal};
      break;
    case ControlCommand::Minimize:
      windows.Minimize(serial);
      break;
    case ControlCommand::Maximize:
      windows.Maximize(serial);
      break;
    case ControlCommand::Close:
      windows.Close(serial);
      break;
  }
}

// Keys.

void WindowSystem::Impl::HandleKey(KeyEvent key) {
  if (track) {
    Window* tracked = windows.FindSerial(track->serial);
    if (!tracked ||
        !track->Key(key, tracked->normal, MinimumWindowHeight(windows.Describe(*tracked)))) {
      track.reset();
    }
    return;
  }
  if (menus.Current()) {
    const Menus::KeyResult result = menus.Key(key);
    if (result.chosen) ApplyChoice(*result.chosen);
    if (result.taken) return;
  }
  if (alt_pending) {
    alt_pending = false;
    if (key.key == Key::Escape) return;
    key.alt = true;
  }
  Window* window = windows.Active();
  if (!window) return;
  if (key.key == Key::F4 && key.ctrl) {
    // The start-up window ends the program only through Alt+F4.
    if (window->description != start_window) windows.Close(window->serial);
    return;
  }
  if (key.key == Key::F6) {
    windows.ActivateNext();
    return;
  }
  if (key.key == Key::F4 && key.alt) {
    if (start_window >= 0) {
      const std::string& name = descriptions[static_cast<std::size_t>(start_window)].name;
      if (Window* start = windows.Find(name)) windows.Close(start->serial);
    }
    return;
  }
  if (key.alt && key.key == Key::Space) {
    menus.OpenControl(*window);
    return;
  }
  if (window->sizing == Sizing::Minimized) {
    if (key.key == Key::Enter) windows.RestoreSize(window->serial);
    return;
  }
  const WindowDescription& d = windows.Describe(*window);
  if (!d.enabled) return;
  if (key.key == Key::F10 || key.key == Key::F9) {
    if (!d.menus.empty()) menus.OpenBar(window->serial, 0);
    return;
  }
  if (key.key == Key::Escape && !key.alt) {
    const int cancel = CancelButton(*window);
    if (cancel >= 0) {
      Click(*window, cancel);
    } else {
      alt_pending = true;
    }
    return;
  }
  if (key.alt && key.key == Key::Character) {
    for (std::size_t i = 0; i < d.menus.size(); ++i) {
      if (MatchesAccessKey(ParseCaption(d.menus[i].caption), key.character)) {
        menus.OpenBar(window->serial, static_cast<int>(i));
        return;
      }
    }
    if (std::optional<int> clicked = AccessKey(*window, key.character)) Click(*window, *clicked);
    return;
  }
  if (key.key == Key::Character && !key.ctrl) {
    const int clicked = Accelerated(*window, d, key.character);
    if (clicked >= 0) Click(*window, clicked);
    return;
  }
  switch (key.key) {
    case Key::Tab:
      MoveFocus(*window, key.shift ? -1 : 1);
      break;
    case Key::BackTab:
    case Key::Left:
    case Key::Up:
      MoveFocus(*window, -1);
      break;
    case Key::Right:
    case Key::Down:
      MoveFocus(*window, 1);
      break;
    case Key::Space:
    case Key::Enter: {
      int pressed = FocusedButton(*window);
      if (pressed < 0 && key.key == Key::Enter) pressed = DefaultButton(*window);
      if (pressed >= 0) Click(*window, pressed);
      break;
    }
    default:
      break;
  }
}

// The mouse.

void WindowSystem::Impl::HandleMouse(const MouseEvent& mouse) {
  if (mouse.button != 0 && mouse.action != MouseEvent::Action::Move) return;
  switch (mouse.action) {
    case MouseEvent::Action::Press: {
      drag.reset();
      alt_pending = false;
      if (const std::optional<OpenMenu>& menu = menus.Current()) {
        const int serial = menu->serial;
        if (menus.Press(mouse)) drag = Drag{Drag::Kind::MenuItem, serial, -1, 0, 0, {}};
        return;
      }
      track.reset();
      auto& open = windows.Windows();
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->visible && it->sizing != Sizing::Minimized &&
            windows.Layout(*it).frame.Contains(mouse.row, mouse.column)) {
          PressInWindow(*it, mouse);
          return;
        }
      }
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->visible && it->sizing == Sizing::Minimized &&
            IconRect(it->icon_slot).Contains(mouse.row, mouse.column)) {
          windows.RestoreSize(it->serial);
          return;
        }
      }
      return;
    }
    case MouseEvent::Action::Move: {
      if (!drag) return;
      Window* window = windows.FindSerial(drag->serial);
      if (!window) return;
      switch (drag->kind) {
        case Drag::Kind::MoveWindow:
        case Drag::Kind::SizeWindow:
          window->normal =
              drag->DraggedFrame(window->normal, MinimumWindowHeight(windows.Describe(*window)),
                                 mouse.row, mouse.column);
          break;
        case Drag::Kind::Control:
          drag->over =
              ControlAt(*window, windows.Layout(*window), mouse.row, mouse.column) == drag->control;
          break;
        case Drag::Kind::MenuItem:
          if (menus.Current()) {
            const int entry = menus.EntryAt(mouse.row, mouse.column);
            if (entry >= 0) menus.Select(entry);
          }
          break;
      }
      return;
    }
    case MouseEvent::Action::Release: {
      if (!drag) return;
      const Drag done = *drag;
      drag.reset();
      if (done.kind == Drag::Kind::Control) {
        Window* window = windows.FindSerial(done.serial);
        if (window &&
            ControlAt(*window, windows.Layout(*window), mouse.row, mouse.column) == done.control) {
          Click(*window, done.control);
        }
      } else if (done.kind == Drag::Kind::MenuItem && menus.Current()) {
        const int entry = menus.EntryAt(mouse.row, mouse.column);
        if (entry >= 0) {
          if (std::optional<MenuChoice> chosen = menus.Choose(entry)) ApplyChoice(*chosen);
        }
      }
      return;
    }
  }
}

void WindowSystem::Impl::PressInWindow(Window& pressed, const MouseEvent& mouse) {
  const int serial = pressed.serial;
  windows.Activate(serial);
  Window& window = *windows.FindSerial(serial);
  const WindowDescription& d = windows.Describe(window);
  const WindowLayout layout = windows.Layout(window);
  const int row = mouse.row, column = mouse.column;
  const FrameHit hit = HitFrame(layout, row, column);
  switch (hit.part) {
    case FramePart::ControlBox:
      menus.OpenControl(window);
      return;
    case FramePart::Minimize:
      windows.Minimize(serial);
      return;
    case FramePart::Maximize:
      window.sizing == Sizing::Maximized ? windows.RestoreSize(serial) : windows.Maximize(serial);
      return;
    case FramePart::TitleBar:
      if (window.sizing == Sizing::Normal) {
        drag = Drag{Drag::Kind::MoveWindow, serial, -1, row, column, window.normal};
      }
      return;
    case FramePart::Border:
      if ((hit.right || hit.bottom) && window.sizing == Sizing::Normal &&
          d.border_style == BorderStyle::Sizable) {
        drag = Drag{Drag::Kind::SizeWindow, serial,    -1,        row, column,
                    window.normal,          hit.right, hit.bottom};
      }
      return;
    case FramePart::MenuBar: {
      const int title = MenuTitleAt(MenuTitleRects(layout, d.menus), column);
      if (title >= 0) {
        menus.OpenBar(serial, title);
        drag = Drag{Drag::Kind::MenuItem, serial, -1, 0, 0, {}};
      }
      return;
    }
    case FramePart::Inside:
      break;
  }
  if (!d.enabled) return;
  const int index = ControlAt(window, layout, row, column);
  if (index < 0) return;
  const ControlDescription& control = window.controls[static_cast<std::size_t>(index)];
  const ControlKindBehaviour& behaviour = BehaviourOf(control.kind);
  if (!behaviour.clicks || !control.enabled) return;
  if (behaviour.takes_focus) window.focus = index;
  if (control.click_on == ClickOn::Press) {
    Click(window, index);
  } else {
    drag = Drag{Drag::Kind::Control, serial, index, row, column, {}};
  }
}

}  // namespace tunelo::ui
