// The loop: one input event at a time with everything it causes, the message box's own
// loop, and the ways out.

#include <iostream>

#include "ui/window_system_impl.h"

namespace tunelo::ui {

void EndActions::RunOnce() {
  if (done_) return;
  done_ = true;
  for (auto& action : actions_) {
    try {
      action();
    } catch (...) {
      // An action that fails must not keep the others from running.
    }
  }
}

void WindowSystem::Impl::ReadWaitingInput() {
  while (std::optional<InputEvent> event = terminal.Read(std::chrono::milliseconds(0))) {
    input.Push(*event);
    // A terminal that has gone says so on every read: once is enough.
    if (std::holds_alternative<HangUpEvent>(*event)) return;
  }
}

void WindowSystem::Impl::Step() {
  std::optional<InputEvent> event = input.Pop();
  if (!event) return;
  Handle(*event);
  RunPending();
  RunBetween();
  if (windows.Empty() && start_window >= 0) throw ProgramEnd{0, true};
  Redraw();
  ReadWaitingInput();
}

void WindowSystem::Impl::RunBetween() {
  if (!between) return;
  between_again = between();
  RunPending();
}

void WindowSystem::Impl::RunMessageBox(std::string text) {
  box.emplace(std::move(text));
  drag.reset();
  menus.Close();
  track.reset();
  alt_pending = false;
  presenting = true;  // also when a load handler asks, before its window shows
  Redraw();
  while (box) {
    std::optional<InputEvent> event = input.Pop();
    if (!event) event = terminal.Read(IdleWait());
    if (!event) continue;
    bool closed = false;
    if (const auto* key = std::get_if<KeyEvent>(&*event)) {
      closed = box->Key(*key);
    } else if (const auto* mouse = std::get_if<MouseEvent>(&*event)) {
      closed = box->Mouse(*mouse);
    } else if (std::holds_alternative<ResizeEvent>(*event)) {
      Redraw(true);
    } else if (const auto* hang_up = std::get_if<HangUpEvent>(&*event)) {
      throw ProgramEnd{128 + (hang_up->signal != 0 ? hang_up->signal : 1), false};
    }
    if (closed) box.reset();
    Redraw();
    ReadWaitingInput();
  }
}

void WindowSystem::Impl::Finish(int exit_status, bool blank_screen, const std::string* message) {
  if (ended) return;
  ended = true;
  status = exit_status;
  menus.Close();
  drag.reset();
  track.reset();
  box.reset();
  events.Clear();
  at_end.RunOnce();
  if (blank_screen) {
    screen = CellScreen{};
    terminal.Present(screen);
    presented = screen;
  }
  terminal.Restore();
  windows.Clear();
  if (message) std::cerr << *message << '\n' << std::flush;
}

}  // namespace tunelo::ui
