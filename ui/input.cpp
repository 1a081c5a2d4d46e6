// Input: keys and the mouse, on windows, controls, menus and the control menu.

#include <algorithm>

#include "ui/window_system_impl.h"

namespace tunelo::ui {
namespace {

constexpr int kMinimumWidth = 12;

// Keeps at least a few cells of the title bar on the screen.
Rect Placed(Rect rect) {
  rect.top = std::clamp(rect.top, 0, kScreenRows - 1);
  rect.left = std::clamp(rect.left, std::min(0, 3 - rect.width), kScreenColumns - 3);
  return rect;
}

Drag MenuDrag(int serial) {
  Drag drag;
  drag.kind = Drag::Kind::MenuItem;
  drag.serial = serial;
  return drag;
}

}  // namespace

void WindowSystem::Impl::Handle(const InputEvent& event) {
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

// Keys.

void WindowSystem::Impl::HandleKey(const KeyEvent& typed) {
  KeyEvent key = typed;
  if (track) {
    HandleTrackKey(key);
    return;
  }
  if (menu && HandleMenuKey(key)) return;
  if (alt_pending) {
    alt_pending = false;
    if (key.key == Key::Escape) return;
    key.alt = true;
  }
  Window* window = FindSerial(active);
  if (!window) return;
  if (key.key == Key::F4 && key.ctrl) {
    Close(active);
    return;
  }
  if (key.key == Key::F4 && key.alt) {
    if (start_window >= 0) {
      if (Window* start = Find(descriptions[start_window].name)) Close(start->serial);
    }
    return;
  }
  if (key.alt && key.key == Key::Space) {
    OpenControlMenu(*window);
    return;
  }
  if (window->sizing == Sizing::Minimized) {
    if (key.key == Key::Enter) RestoreSize(window->serial);
    return;
  }
  if (!Describe(*window).enabled) return;
  const auto& menus = Describe(*window).menus;
  if (key.key == Key::F10) {
    if (!menus.empty()) OpenMenuBar(*window, 0);
    return;
  }
  if (key.key == Key::Escape && !key.alt) {
    auto cancel = std::find_if(window->controls.begin(), window->controls.end(), [](auto& c) {
      return c.cancel_button && c.visible && c.enabled && c.kind == ControlKind::CommandButton;
    });
    if (cancel != window->controls.end()) {
      Post(*window, cancel->name, Event::Click);
    } else {
      alt_pending = true;
    }
    return;
  }
  if (key.alt && key.key == Key::Character) {
    for (std::size_t i = 0; i < menus.size(); ++i) {
      if (MatchesAccessKey(ParseCaption(menus[i].caption), key.character)) {
        OpenMenuBar(*window, static_cast<int>(i));
        return;
      }
    }
    AccessKey(*window, key.character);
    return;
  }
  auto press_focused = [&] {
    if (window->focus >= 0 && Focusable(window->controls[window->focus])) {
      Post(*window, window->controls[window->focus].name, Event::Click);
      return true;
    }
    return false;
  };
  switch (key.key) {
    case Key::Tab:
      MoveFocus(*window, key.shift ? -1 : 1);
      break;
    case Key::BackTab:
      MoveFocus(*window, -1);
      break;
    case Key::Right:
    case Key::Down:
      MoveFocus(*window, 1);
      break;
    case Key::Left:
    case Key::Up:
      MoveFocus(*window, -1);
      break;
    case Key::Space:
      press_focused();
      break;
    case Key::Enter:
      if (!press_focused()) {
        for (const ControlDescription& c : window->controls) {
          if (c.default_button && c.visible && c.enabled && c.kind == ControlKind::CommandButton) {
            Post(*window, c.name, Event::Click);
            break;
          }
        }
      }
      break;
    default:
      break;
  }
}

void WindowSystem::Impl::MoveFocus(Window& window, int step) {
  std::vector<int> stops;
  for (int i = 0; i < static_cast<int>(window.controls.size()); ++i) {
    if (Focusable(window.controls[i])) stops.push_back(i);
  }
  if (stops.empty()) return;
  auto at = std::find(stops.begin(), stops.end(), window.focus);
  int n = static_cast<int>(stops.size());
  int next = at == stops.end() ? (step > 0 ? 0 : n - 1)
                               : ((static_cast<int>(at - stops.begin()) + step) % n + n) % n;
  window.focus = stops[next];
}

bool WindowSystem::Impl::AccessKey(Window& window, char letter) {
  std::vector<int> matches;
  for (int i = 0; i < static_cast<int>(window.controls.size()); ++i) {
    const ControlDescription& c = window.controls[i];
    if (c.kind == ControlKind::CommandButton && c.visible && c.enabled &&
        MatchesAccessKey(ParseCaption(c.caption), letter)) {
      matches.push_back(i);
    }
  }
  if (matches.empty()) return false;
  if (matches.size() == 1) {
    window.focus = matches[0];
    Post(window, window.controls[matches[0]].name, Event::Click);
    return true;
  }
  // A shared letter only moves the focus, from one owner of the letter to the next.
  auto at = std::find(matches.begin(), matches.end(), window.focus);
  window.focus = at == matches.end() || at + 1 == matches.end() ? matches[0] : *(at + 1);
  return true;
}

// Menus.

void WindowSystem::Impl::OpenMenuBar(Window& window, int index) {
  menu = OpenMenu{window.serial, index, 0};
}

void WindowSystem::Impl::OpenControlMenu(Window& window) {
  if (!Describe(window).control_menu) return;
  menu = OpenMenu{window.serial, -1, 0};
  std::vector<MenuEntry> entries = MenuEntries(*menu);
  auto first = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.enabled; });
  menu->selected = static_cast<int>(first - entries.begin());
}

std::vector<MenuEntry> WindowSystem::Impl::MenuEntries(const OpenMenu& open_menu) {
  std::vector<MenuEntry> entries;
  Window* window = FindSerial(open_menu.serial);
  if (!window) return entries;
  const WindowDescription& d = Describe(*window);
  if (open_menu.menu >= 0) {
    for (const MenuItemDescription& item : d.menus[open_menu.menu].items) {
      entries.push_back({item.caption, "", true});
    }
    return entries;
  }
  const Sizing sizing = window->sizing;
  const bool is_start = window->description == start_window;
  entries.push_back({"&Restore", "", sizing != Sizing::Normal});
  entries.push_back({"&Move", "", sizing == Sizing::Normal});
  entries.push_back({"&Size", "", sizing == Sizing::Normal});
  entries.push_back({"Mi&nimize", "", d.minimize_button && sizing != Sizing::Minimized});
  entries.push_back({"Ma&ximize", "", d.maximize_button && sizing != Sizing::Maximized});
  entries.push_back({"&Close", is_start ? "Alt+F4" : "Ctrl+F4", true});
  return entries;
}

void WindowSystem::Impl::ChooseMenuEntry(int index) {
  if (!menu) return;
  std::vector<MenuEntry> entries = MenuEntries(*menu);
  if (index < 0 || index >= static_cast<int>(entries.size()) || !entries[index].enabled) return;
  OpenMenu chosen = *menu;
  menu.reset();
  Window* window = FindSerial(chosen.serial);
  if (!window) return;
  if (chosen.menu >= 0) {
    Post(*window, Describe(*window).menus[chosen.menu].items[index].name, Event::Click);
  } else {
    RunControlCommand(chosen.serial, static_cast<ControlCommand>(index));
  }
}

void WindowSystem::Impl::RunControlCommand(int serial, ControlCommand command) {
  Window* window = FindSerial(serial);
  if (!window) return;
  switch (command) {
    case ControlCommand::Restore:
      RestoreSize(serial);
      break;
    case ControlCommand::Move:
    case ControlCommand::Size:
      track = KeyTrack{serial, command == ControlCommand::Size, window->normal};
      break;
    case ControlCommand::Minimize:
      Minimize(serial);
      break;
    case ControlCommand::Maximize:
      Maximize(serial);
      break;
    case ControlCommand::Close:
      Close(serial);
      break;
  }
}

bool WindowSystem::Impl::HandleMenuKey(const KeyEvent& key) {
  std::vector<MenuEntry> entries = MenuEntries(*menu);
  Window* window = FindSerial(menu->serial);
  if (!window || entries.empty()) {
    menu.reset();
    return false;
  }
  const int n = static_cast<int>(entries.size());
  auto step = [&](int by) {
    for (int tries = 0; tries < n; ++tries) {
      menu->selected = ((menu->selected + by) % n + n) % n;
      if (entries[menu->selected].enabled) return;
    }
  };
  const int menus = static_cast<int>(Describe(*window).menus.size());
  switch (key.key) {
    case Key::Escape:
    case Key::F10:
      menu.reset();
      return true;
    case Key::F4:
      menu.reset();
      return false;
    case Key::Up:
      step(-1);
      return true;
    case Key::Down:
      step(1);
      return true;
    case Key::Left:
    case Key::Right:
      if (menu->menu >= 0 && menus > 1) {
        OpenMenuBar(*window,
                    ((menu->menu + (key.key == Key::Right ? 1 : -1)) % menus + menus) % menus);
      }
      return true;
    case Key::Enter:
    case Key::Space:
      ChooseMenuEntry(menu->selected);
      return true;
    case Key::Character:
      for (int i = 0; i < n; ++i) {
        if (MatchesAccessKey(ParseCaption(entries[i].caption), key.character)) {
          ChooseMenuEntry(i);
          return true;
        }
      }
      if (key.alt && menu->menu >= 0) {
        for (int i = 0; i < menus; ++i) {
          if (MatchesAccessKey(ParseCaption(Describe(*window).menus[i].caption), key.character)) {
            OpenMenuBar(*window, i);
          }
        }
      }
      return true;
    default:
      return true;
  }
}

void WindowSystem::Impl::HandleTrackKey(const KeyEvent& key) {
  Window* window = FindSerial(track->serial);
  if (!window) {
    track.reset();
    return;
  }
  Rect& r = window->normal;
  int down = key.key == Key::Down ? 1 : key.key == Key::Up ? -1 : 0;
  int right = key.key == Key::Right ? 1 : key.key == Key::Left ? -1 : 0;
  if (key.key == Key::Enter) {
    track.reset();
  } else if (key.key == Key::Escape) {
    r = track->original;
    track.reset();
  } else if (track->size) {
    int minimum_height = Describe(*window).menus.empty() ? 3 : 4;
    r.height = std::clamp(r.height + down, minimum_height, kScreenRows);
    r.width = std::clamp(r.width + right, kMinimumWidth, kScreenColumns);
  } else {
    r.top += down;
    r.left += right;
    r = Placed(r);
  }
}

// The mouse.

int WindowSystem::Impl::ControlAt(Window& window, int row, int column) {
  WindowLayout layout = Layout(window);
  if (!layout.inside.Contains(row, column)) return -1;
  for (int i = static_cast<int>(window.controls.size()) - 1; i >= 0; --i) {
    if (window.controls[i].visible && ControlRect(window, layout, i).Contains(row, column)) {
      return i;
    }
  }
  return -1;
}

void WindowSystem::Impl::HandleMouse(const MouseEvent& mouse) {
  if (mouse.button != 0 && mouse.action != MouseEvent::Action::Move) return;
  switch (mouse.action) {
    case MouseEvent::Action::Press: {
      drag.reset();
      alt_pending = false;
      if (menu) {
        HandleMenuMouse(mouse);
        return;
      }
      track.reset();
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->visible && it->sizing == Sizing::Minimized &&
            IconRect(*it).Contains(mouse.row, mouse.column)) {
          RestoreSize(it->serial);
          return;
        }
      }
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (it->visible && it->sizing != Sizing::Minimized &&
            Layout(*it).frame.Contains(mouse.row, mouse.column)) {
          PressInWindow(*it, mouse);
          return;
        }
      }
      return;
    }
    case MouseEvent::Action::Move: {
      if (!drag) return;
      Window* window = FindSerial(drag->serial);
      if (!window) return;
      int down = mouse.row - drag->grab_row, right = mouse.column - drag->grab_column;
      if (drag->kind == Drag::Kind::MoveWindow) {
        window->normal = Placed({drag->start.top + down, drag->start.left + right,
                                 drag->start.height, drag->start.width});
      } else if (drag->kind == Drag::Kind::SizeWindow) {
        int minimum_height = Describe(*window).menus.empty() ? 3 : 4;
        if (drag->height) {
          window->normal.height =
              std::clamp(drag->start.height + down, minimum_height,
                         std::max(minimum_height, kScreenRows - window->normal.top));
        }
        if (drag->width) {
          window->normal.width =
              std::clamp(drag->start.width + right, kMinimumWidth,
                         std::max(kMinimumWidth, kScreenColumns - window->normal.left));
        }
      } else if (drag->kind == Drag::Kind::Control) {
        drag->over = ControlAt(*window, mouse.row, mouse.column) == drag->control;
      } else if (drag->kind == Drag::Kind::MenuItem && menu) {
        Rect rect = MenuRect(*menu);
        if (rect.Contains(mouse.row, mouse.column) && mouse.row > rect.top &&
            mouse.row < rect.Bottom()) {
          menu->selected = mouse.row - rect.top - 1;
        }
      }
      return;
    }
    case MouseEvent::Action::Release: {
      if (!drag) return;
      Drag done = *drag;
      drag.reset();
      if (done.kind == Drag::Kind::Control) {
        Window* window = FindSerial(done.serial);
        if (window && ControlAt(*window, mouse.row, mouse.column) == done.control) {
          Post(*window, window->controls[done.control].name, Event::Click);
        }
      } else if (done.kind == Drag::Kind::MenuItem && menu) {
        Rect rect = MenuRect(*menu);
        if (rect.Contains(mouse.row, mouse.column) && mouse.row > rect.top &&
            mouse.row < rect.Bottom()) {
          ChooseMenuEntry(mouse.row - rect.top - 1);
        }
      }
      return;
    }
  }
}

void WindowSystem::Impl::HandleMenuMouse(const MouseEvent& mouse) {
  Rect rect = MenuRect(*menu);
  if (rect.Contains(mouse.row, mouse.column)) {
    if (mouse.row > rect.top && mouse.row < rect.Bottom()) {
      menu->selected = mouse.row - rect.top - 1;
      drag = MenuDrag(menu->serial);
    }
    return;
  }
  Window* window = FindSerial(menu->serial);
  if (window && menu->menu >= 0) {
    WindowLayout layout = Layout(*window);
    if (mouse.row == layout.menu_row) {
      int title = MenuTitleAt(*window, mouse.column);
      if (title >= 0 && title != menu->menu) {
        OpenMenuBar(*window, title);
        drag = MenuDrag(window->serial);
        return;
      }
    }
  }
  menu.reset();  // a click elsewhere closes the menu, and does nothing else
}

void WindowSystem::Impl::PressInWindow(Window& pressed, const MouseEvent& mouse) {
  const int serial = pressed.serial;
  Activate(serial);
  Window& window = *FindSerial(serial);
  const WindowDescription& d = Describe(window);
  const WindowLayout layout = Layout(window);
  const Rect& frame = layout.frame;
  const int row = mouse.row, column = mouse.column;
  auto on = [&](int left) { return left >= 0 && column >= left && column < left + 3; };
  if (row == frame.top) {
    if (on(layout.control_box_left)) {
      OpenControlMenu(window);
    } else if (on(layout.minimize_left)) {
      Minimize(serial);
    } else if (on(layout.maximize_left)) {
      window.sizing == Sizing::Maximized ? RestoreSize(serial) : Maximize(serial);
    } else if (window.sizing == Sizing::Normal) {
      drag = Drag{Drag::Kind::MoveWindow, serial, -1, row, column, window.normal};
    }
    return;
  }
  const bool right = column == frame.Right(), bottom = row == frame.Bottom();
  if (right || bottom || column == frame.left) {
    if ((right || bottom) && window.sizing == Sizing::Normal && d.border_style == 2) {
      drag = Drag{Drag::Kind::SizeWindow, serial, -1, row, column, window.normal, right, bottom};
    }
    return;
  }
  if (row == layout.menu_row) {
    int title = MenuTitleAt(window, column);
    if (title >= 0) {
      OpenMenuBar(window, title);
      drag = MenuDrag(serial);
    }
    return;
  }
  if (!d.enabled) return;
  const int index = ControlAt(window, row, column);
  if (index < 0) return;
  const ControlDescription& control = window.controls[index];
  if (control.kind == ControlKind::Frame || !control.enabled) return;
  if (control.kind == ControlKind::CommandButton) window.focus = index;
  if (control.click_on == ClickOn::Press) {
    Post(window, control.name, Event::Click);
  } else {
    drag = Drag{Drag::Kind::Control, serial, index, row, column, {}};
  }
}

}  // namespace tunelo::ui
