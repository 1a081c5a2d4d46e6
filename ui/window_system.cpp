// The window system's services, window life, event dispatch, the loop and the ways out.

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "ui/window_system_impl.h"

namespace tunelo::ui {
namespace {

void CheckColour(int colour) {
  if (colour < 0 || colour > 15) throw InvalidPropertyValue();
}

}  // namespace

Rect Rect::Intersect(const Rect& other) const {
  int top_ = std::max(top, other.top), left_ = std::max(left, other.left);
  int bottom = std::min(Bottom(), other.Bottom()), right = std::min(Right(), other.Right());
  return {top_, left_, std::max(0, bottom - top_ + 1), std::max(0, right - left_ + 1)};
}

WindowSystem::Impl::Impl(Terminal& terminal_, std::vector<WindowDescription> windows,
                         Handlers handlers_)
    : terminal(terminal_), descriptions(std::move(windows)), handlers(std::move(handlers_)) {
  for (const WindowDescription& window : descriptions) {
    for (const EventBinding& binding : window.bindings) {
      if (!handlers.contains(binding.handler)) {
        throw std::invalid_argument("window " + window.name + ": no handler named " +
                                    binding.handler);
      }
    }
    const int menu_rows = window.menus.empty() ? 0 : 1;
    if (window.inside_height != window.height - 2 - menu_rows ||
        window.inside_width != window.width - 2) {
      throw std::invalid_argument("window " + window.name +
                                  ": the inside does not fit the border and the menu bar");
    }
    if (!window.owner.empty() && std::none_of(descriptions.begin(), descriptions.end(),
                                              [&](auto& d) { return d.name == window.owner; })) {
      throw std::invalid_argument("window " + window.name + ": no owner named " + window.owner);
    }
  }
}

int WindowSystem::Impl::DescriptionIndex(std::string_view name) const {
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    if (descriptions[i].name == name) return static_cast<int>(i);
  }
  throw IllegalFunctionCall();
}

Window* WindowSystem::Impl::Find(std::string_view name) {
  for (Window& window : open) {
    if (Describe(window).name == name) return &window;
  }
  return nullptr;
}

Window* WindowSystem::Impl::FindSerial(int serial) {
  for (Window& window : open) {
    if (window.serial == serial) return &window;
  }
  return nullptr;
}

Window& WindowSystem::Impl::Loaded(std::string_view name) {
  if (Window* window = Find(name)) return *window;
  throw IllegalFunctionCall();
}

ControlDescription& WindowSystem::Impl::ControlOf(Window& window, std::string_view control) {
  for (ControlDescription& description : window.controls) {
    if (description.name == control) return description;
  }
  throw IllegalFunctionCall();
}

bool WindowSystem::Impl::Focusable(const ControlDescription& control) const {
  return control.kind == ControlKind::CommandButton && control.visible && control.enabled &&
         control.tab_stop;
}

// Window life.

int WindowSystem::Impl::Load(int description) {
  const WindowDescription& d = descriptions[description];
  Window window;
  window.description = description;
  window.serial = next_serial++;
  window.caption = d.caption;
  window.back_colour = d.back_colour;
  window.fore_colour = d.fore_colour;
  window.normal = {d.top, d.left, d.height, d.width};
  window.controls = d.controls;
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    if (Focusable(window.controls[i])) {
      window.focus = static_cast<int>(i);
      break;
    }
  }
  ClearPrinted(window);
  int serial = window.serial;
  open.push_back(std::move(window));
  Call(serial, d.name, Event::Load);
  return serial;
}

void WindowSystem::Impl::Show(int serial) {
  Window* window = FindSerial(serial);
  if (!window) return;
  window->visible = true;
  if (window->sizing == Sizing::Minimized) {
    RestoreSize(serial);
  } else {
    Activate(serial);
  }
}

void WindowSystem::Impl::Activate(int serial) {
  auto it = std::find_if(open.begin(), open.end(), [&](auto& w) { return w.serial == serial; });
  if (it == open.end()) return;
  std::rotate(it, it + 1, open.end());
  Window& window = open.back();
  if (menu && menu->serial != serial) menu.reset();
  if (active == serial) return;
  active = serial;
  if (window.visible && window.sizing != Sizing::Minimized) {
    Post(window, Describe(window).name, Event::GotFocus);
  }
}

void WindowSystem::Impl::ActivateTopmost() {
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (it->visible && (pass == 1 || it->sizing != Sizing::Minimized)) {
        Activate(it->serial);
        return;
      }
    }
  }
}

void WindowSystem::Impl::Close(int serial) {
  Window* window = FindSerial(serial);
  if (!window) return;
  const std::string name = Describe(*window).name;
  for (;;) {
    auto owned = std::find_if(open.begin(), open.end(),
                              [&](const Window& w) { return Describe(w).owner == name; });
    if (owned == open.end()) break;
    Close(owned->serial);
  }
  std::erase_if(open, [&](const Window& w) { return w.serial == serial; });
  if (menu && menu->serial == serial) menu.reset();
  if (drag && drag->serial == serial) drag.reset();
  if (track && track->serial == serial) track.reset();
  if (active == serial) {
    active = 0;
    ActivateTopmost();
  }
}

void WindowSystem::Impl::Minimize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Minimized) return;
  int slot = 0;
  while (std::any_of(open.begin(), open.end(), [&](const Window& w) {
    return w.sizing == Sizing::Minimized && w.icon_slot == slot;
  })) {
    ++slot;
  }
  window->before_minimize = window->sizing;
  window->sizing = Sizing::Minimized;
  window->icon_slot = slot;
  if (menu && menu->serial == serial) menu.reset();
}

void WindowSystem::Impl::Maximize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Maximized) return;
  bool was_minimized = window->sizing == Sizing::Minimized;
  window->sizing = Sizing::Maximized;
  window->icon_slot = -1;
  if (was_minimized) {
    bool was_active = active == serial;
    Activate(serial);
    if (was_active) Post(open.back(), Describe(open.back()).name, Event::GotFocus);
  }
}

void WindowSystem::Impl::RestoreSize(int serial) {
  Window* window = FindSerial(serial);
  if (!window || window->sizing == Sizing::Normal) return;
  if (window->sizing == Sizing::Maximized) {
    window->sizing = Sizing::Normal;
    return;
  }
  window->sizing = window->before_minimize;
  window->icon_slot = -1;
  bool was_active = active == serial;
  Activate(serial);
  if (was_active) {
    Window& restored = *FindSerial(serial);
    Post(restored, Describe(restored).name, Event::GotFocus);
  }
}

void WindowSystem::Impl::ClearPrinted(Window& window) {
  for (auto& row : window.printed)
    row.fill(Cell{' ', static_cast<std::uint8_t>(window.fore_colour),
                  static_cast<std::uint8_t>(window.back_colour)});
  window.print_row = 0;
  window.print_column = 0;
}

// Events.

void WindowSystem::Impl::Post(const Window& window, std::string source, Event event) {
  pending.push_back({window.serial, std::move(source), event});
}

void WindowSystem::Impl::Call(int serial, const std::string& source, Event event) {
  Window* window = FindSerial(serial);
  if (!window) return;
  for (const EventBinding& binding : Describe(*window).bindings) {
    if (binding.source == source && binding.event == event) {
      Handler handler = handlers.find(binding.handler)->second;
      ++dispatching;
      try {
        handler();
      } catch (...) {
        --dispatching;
        throw;
      }
      --dispatching;
      return;
    }
  }
}

void WindowSystem::Impl::RunPending() {
  while (!pending.empty()) {
    PendingEvent event = std::move(pending.front());
    pending.pop_front();
    // A window minimized since it was activated (its minimize button activates it first)
    // gets the focus event when it is restored, not now.
    const Window* window = FindSerial(event.serial);
    if (event.event == Event::GotFocus && window && window->sizing == Sizing::Minimized) continue;
    Call(event.serial, event.source, event.event);
  }
}

// The loop.

void WindowSystem::Impl::Drain() {
  while (std::optional<InputEvent> event = terminal.Read(std::chrono::milliseconds(0))) {
    input.Push(*event);
  }
}

void WindowSystem::Impl::Step() {
  std::optional<InputEvent> event = input.Pop();
  if (!event) return;
  Handle(*event);
  RunPending();
  if (open.empty() && start_window >= 0) throw ProgramEnd{0, true};
  Redraw();
  Drain();
}

void WindowSystem::Impl::RunMessageBox(std::string text) {
  box_text = std::move(text);
  box_ok_down = false;
  drag.reset();
  menu.reset();
  track.reset();
  alt_pending = false;
  presenting = true;  // also when a load handler asks, before its window shows
  Redraw();
  while (box_text) {
    std::optional<InputEvent> event = input.Pop();
    if (!event) event = terminal.Read(std::chrono::milliseconds(-1));
    if (!event) continue;
    HandleBoxInput(*event);
    Redraw();
    Drain();
  }
}

void WindowSystem::Impl::HandleBoxInput(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (key->key == Key::Enter || key->key == Key::Space || key->key == Key::Escape) {
      box_text.reset();
    }
  } else if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (mouse->button != 0) return;
    bool on_ok = BoxOkRect().Contains(mouse->row, mouse->column);
    if (mouse->action == MouseEvent::Action::Press) {
      box_ok_down = on_ok;
    } else if (mouse->action == MouseEvent::Action::Release) {
      if (box_ok_down && on_ok) box_text.reset();
      box_ok_down = false;
    }
  } else if (std::holds_alternative<ResizeEvent>(event)) {
    Redraw(true);
  } else if (const auto* hang_up = std::get_if<HangUpEvent>(&event)) {
    throw ProgramEnd{128 + (hang_up->signal != 0 ? hang_up->signal : 1), false};
  }
}

// Ending.

void WindowSystem::Impl::RunAtEnd() {
  if (at_end_done) return;
  at_end_done = true;
  for (auto& action : at_end) {
    try {
      action();
    } catch (...) {
      // An action that fails must not keep the others from running.
    }
  }
}

void WindowSystem::Impl::Finish(int exit_status, bool blank_screen, const std::string* message) {
  if (ended) return;
  ended = true;
  status = exit_status;
  menu.reset();
  drag.reset();
  track.reset();
  box_text.reset();
  pending.clear();
  RunAtEnd();
  if (blank_screen) {
    screen = CellScreen{};
    terminal.Present(screen);
    presented = screen;
  }
  terminal.Restore();
  open.clear();
  active = 0;
  if (message) std::cerr << *message << '\n' << std::flush;
}

template <class Body>
bool WindowSystem::Impl::Guard(Body body) {
  if (ended) return false;
  try {
    body();
  } catch (const ProgramEnd& end) {
    Finish(end.status, end.blank_screen, nullptr);
  } catch (const RunTimeError& error) {
    const std::string message = error.what();
    Finish(255, false, &message);
  } catch (const std::exception& error) {
    const std::string message = error.what();
    Finish(255, false, &message);
  }
  return !ended;
}

// The face.

WindowSystem::WindowSystem(Terminal& terminal, std::vector<WindowDescription> windows,
                           Handlers handlers)
    : impl_(std::make_unique<Impl>(terminal, std::move(windows), std::move(handlers))) {}

WindowSystem::~WindowSystem() {
  if (!impl_->ended) {
    impl_->RunAtEnd();
    impl_->terminal.Restore();
  }
}

bool WindowSystem::Start(std::string_view window) {
  Impl& s = *impl_;
  return s.Guard([&] {
    s.start_window = s.DescriptionIndex(window);
    Window* loaded = s.Find(window);
    int serial = loaded ? loaded->serial : s.Load(s.start_window);
    s.Show(serial);
    s.presenting = true;
    s.RunPending();
    if (s.open.empty()) throw ProgramEnd{0, true};
    s.Redraw();
    s.Drain();
  });
}

bool WindowSystem::Deliver(const InputEvent& event) {
  Impl& s = *impl_;
  return s.Guard([&] {
    s.input.Push(event);
    while (!s.input.Empty()) s.Step();
  });
}

int WindowSystem::RunStartWindow(std::string_view window) {
  Impl& s = *impl_;
  if (!Start(window)) return s.status;
  while (s.Guard([&] {
    if (s.input.Empty()) {
      std::optional<InputEvent> event = s.terminal.Read(std::chrono::milliseconds(-1));
      if (!event) return;
      s.input.Push(*event);
    }
    s.Step();
  })) {
  }
  return s.status;
}

int WindowSystem::ExitStatus() const {
  return impl_->status;
}

void WindowSystem::ShowWindow(std::string_view window) {
  Impl& s = *impl_;
  int description = s.DescriptionIndex(window);
  Window* loaded = s.Find(window);
  int serial = loaded ? loaded->serial : s.Load(description);
  s.Show(serial);
  if (s.dispatching == 0) s.RunPending();
  s.Redraw();
}

void WindowSystem::ClearWindow(std::string_view window) {
  impl_->ClearPrinted(impl_->Loaded(window));
  impl_->Redraw();
}

void WindowSystem::PrintLine(std::string_view window, std::string_view text) {
  Impl& s = *impl_;
  Window& w = s.Loaded(window);
  const Rect inside = s.Layout(w).inside;
  auto next_row = [&] {
    ++w.print_row;
    w.print_column = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      next_row();
      continue;
    }
    if (c == '\n') {
      next_row();
      continue;
    }
    if (w.print_row < std::min(inside.height, kScreenRows) &&
        w.print_column < std::min(inside.width, kScreenColumns)) {
      w.printed[w.print_row][w.print_column] = {static_cast<std::uint8_t>(c),
                                                static_cast<std::uint8_t>(w.fore_colour),
                                                static_cast<std::uint8_t>(w.back_colour)};
    }
    ++w.print_column;
  }
  next_row();
  s.Redraw();
}

void WindowSystem::SetBackColour(std::string_view window, std::string_view control, int colour) {
  CheckColour(colour);
  Window& w = impl_->Loaded(window);
  if (control.empty()) {
    w.back_colour = colour;
    int row = w.print_row, column = w.print_column;
    impl_->ClearPrinted(w);
    w.print_row = row;
    w.print_column = column;
  } else {
    impl_->ControlOf(w, control).back_colour = colour;
  }
  impl_->Redraw();
}

void WindowSystem::SetForeColour(std::string_view window, std::string_view control, int colour) {
  CheckColour(colour);
  Window& w = impl_->Loaded(window);
  if (control.empty()) {
    w.fore_colour = colour;
  } else {
    impl_->ControlOf(w, control).fore_colour = colour;
  }
  impl_->Redraw();
}

void WindowSystem::SetCaption(std::string_view window, std::string_view control,
                              std::string_view text) {
  Window& w = impl_->Loaded(window);
  if (control.empty()) {
    w.caption = std::string(text);
  } else {
    impl_->ControlOf(w, control).caption = std::string(text);
  }
  impl_->Redraw();
}

void WindowSystem::MessageBox(std::string_view text) {
  impl_->RunMessageBox(std::string(text));
}

void WindowSystem::SetDesktop(DesktopSetting setting, int value) {
  Impl& s = *impl_;
  switch (setting) {
    case DesktopSetting::BackColour:
      CheckColour(value);
      s.desktop_back = value;
      break;
    case DesktopSetting::ForeColour:
      CheckColour(value);
      s.desktop_fore = value;
      break;
    case DesktopSetting::Pattern:
      if (value < 0 || value > 255) throw InvalidPropertyValue();
      s.desktop_pattern = value;
      break;
  }
  s.Redraw();
}

void WindowSystem::EndProgram() {
  throw ProgramEnd{0, true};
}

void WindowSystem::AtEnd(std::function<void()> action) {
  impl_->at_end.push_back(std::move(action));
}

const CellScreen& WindowSystem::Screen() const {
  return impl_->screen;
}

bool WindowSystem::IsLoaded(std::string_view window) const {
  return impl_->Find(window) != nullptr;
}

}  // namespace tunelo::ui
