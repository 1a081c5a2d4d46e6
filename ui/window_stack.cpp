// The loaded windows and their order.

#include "ui/window_stack.h"

#include <algorithm>

#include "ui/controls.h"

namespace tunelo::ui {

void Window::ClearPrinted() {
  for (auto& row : printed) row.fill(Cell{' ', Number(fore_colour), Number(back_colour)});
  print_row = 0;
  print_column = 0;
}

ControlDescription& Window::Control(std::string_view name) {
  for (ControlDescription& control : controls) {
    if (control.name == name) return control;
  }
  throw IllegalFunctionCall();
}

WindowLayout WindowStack::Layout(const Window& window) const {
  return LayoutWindow(Describe(window),
                      FrameFor(window.normal, window.sizing, window.before_minimize, maximized_));
}

Window* WindowStack::Find(std::string_view name) {
  for (Window& window : windows_) {
    if (Describe(window).name == name) return &window;
  }
  return nullptr;
}

Window* WindowStack::FindSerial(int serial) {
  for (Window& window : windows_) {
    if (window.serial == serial) return &window;
  }
  return nullptr;
}

int WindowStack::Add(int description, int serial) {
  const WindowDescription& d = descriptions_[static_cast<std::size_t>(description)];
  Window window;
  window.description = description;
  window.serial = serial;
  window.caption = d.caption;
  window.back_colour = d.back_colour;
  window.fore_colour = d.fore_colour;
  window.normal = {d.top, d.left, d.height, d.width};
  window.controls = d.controls;
  auto first = std::find_if(window.controls.begin(), window.controls.end(), Focusable);
  if (first != window.controls.end()) {
    window.focus = static_cast<int>(first - window.controls.begin());
  }
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    const ControlDescription& c = window.controls[i];
    if (c.kind == ControlKind::TextView) {
      window.views.emplace(static_cast<int>(i), TextView(c.height, c.width));
    }
  }
  window.ClearPrinted();
  windows_.push_back(std::move(window));
  return serial;
}

void WindowStack::Show(int serial) {
  Window* window = FindSerial(serial);
  if (!window) return;
  window->visible = true;
  if (window->sizing == Sizing::Minimized) {
    RestoreSize(serial);
  } else {
    Activate(serial);
  }
}

void WindowStack::PostGotFocus(const Window& window) {
  events_.Post(window.serial, Describe(window).name, Event::GotFocus);
}

void WindowStack::Activate(int serial) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const Window& w) { return w.serial == serial; });
  if (it == windows_.end()) return;
  std::rotate(it, it + 1, windows_.end());
  windows_.back().activated = ++activations_;
  const std::string& name = Describe(windows_.back()).name;
  std::stable_partition(windows_.begin(), windows_.end(), [&](const Window& w) {
    const WindowDescription& d = Describe(w);
    return !(d.above_owner && d.owner == name);
  });
  if (active_ == serial) return;
  active_ = serial;
  const Window& window = *FindSerial(serial);
  if (window.visible && window.sizing != Sizing::Minimized) PostGotFocus(window);
}

void WindowStack::ActivateNext() {
  // The one activated longest ago: the bottom-most, but for windows kept above their owner.
  const Window* next = nullptr;
  for (const Window& window : windows_) {
    if (window.visible && window.serial != active_ &&
        (!next || window.activated < next->activated)) {
      next = &window;
    }
  }
  if (next) Activate(next->serial);
}

void WindowStack::ActivateTopmost() {
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (it->visible && (pass == 1 || it->sizing != Sizing::Minimized)) {
        Activate(it->serial);
        return;
      }
    }
  }
}

void WindowStack::Close(int serial) {
  Window* window = FindSerial(serial);
  if (!window) return;
  const std::string name = Describe(*window).name;
  for (;;) {
    auto owned = std::find_if(windows_.begin(), windows_.end(),
                              [&](const Window& w) { return Describe(w).owner == name; });
    if (owned == windows_.end()) break;
    Close(owned->serial);
  }
  std::erase_if(windows_, [&](const Window& w) { return w.serial == serial; });
  if (active_ == serial) {
    active_ = 0;
    ActivateTopmost();
  }
}

void WindowStack::Minimize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Minimized) return;
  int slot = 0;
  while (std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
    return w.sizing == Sizing::Minimized && w.icon_slot == slot;
  })) {
    ++slot;
  }
  window->before_minimize = window->sizing;
  window->sizing = Sizing::Minimized;
  window->icon_slot = slot;
}

void WindowStack::Maximize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Maximized) return;
  const bool was_minimized = window->sizing == Sizing::Minimized;
  window->sizing = Sizing::Maximized;
  window->icon_slot = -1;
  if (was_minimized) {
    const bool was_active = active_ == serial;
    Activate(serial);
    if (was_active) PostGotFocus(*FindSerial(serial));
  }
}

void WindowStack::RestoreSize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Normal) return;
  if (window->sizing == Sizing::Maximized) {
    window->sizing = Sizing::Normal;
    return;
  }
  window->sizing = window->before_minimize;
  window->icon_slot = -1;
  const bool was_active = active_ == serial;
  Activate(serial);
  if (was_active) PostGotFocus(*FindSerial(serial));
}

void WindowStack::Clear() {
  windows_.clear();
  active_ = 0;
}

}  // namespace tunelo::ui
