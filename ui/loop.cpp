// The loop: one input event at a time with everything it causes, its hooks for its first
// wait and for when it is idle, and the ways out.

#include <iostream>
#include <utility>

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

void WindowSystem::Impl::Handle(const InputEvent& event, const InputQueue::Entry* queued) {
  if (const auto* hang_up = std::get_if<HangUpEvent>(&event)) {
    throw ProgramEnd{128 + (hang_up->signal != 0 ? hang_up->signal : 1), false};
  }
  if (std::holds_alternative<ResizeEvent>(event)) {
    Redraw(true);
    return;
  }
  EventCause cause;
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    cause = {EventCause::By::Key, *key};
  } else if (const auto* paste = std::get_if<PasteEvent>(&event)) {
    cause.by = EventCause::By::Key;
    cause.pasted = paste->text;
  } else if (std::holds_alternative<MouseEvent>(event)) {
    cause.by = EventCause::By::Mouse;
  }
  if (queued) {
    cause.repeated = queued->repeated;
    cause.waited = InputQueue::Clock::now() - queued->last;
  }
  events.SetPostingCause(cause);
  input.Handle(event);
  events.SetPostingCause({});
}

void WindowSystem::Impl::ReadWaitingInput() {
  while (std::optional<InputEvent> event = terminal.Read(std::chrono::milliseconds(0))) {
    Keep(*event);
    // A terminal that has gone says so on every read: once is enough.
    if (std::holds_alternative<HangUpEvent>(*event)) return;
  }
}

void WindowSystem::Impl::Step() {
  const std::optional<InputQueue::Entry> entry = queue.PopEntry();
  if (!entry) return;
  Handle(entry->event, &*entry);
  RunPending();
  RunBetween();
  if (windows.Empty() && start_window >= 0) throw ProgramEnd{0, true};
  Redraw();
  ReadWaitingInput();
}

void WindowSystem::Impl::RunBetween() {
  if (!hooks.between) return;
  hooks.between_again = hooks.between();
  RunPending();
}

void WindowSystem::WhileIdle(std::function<bool()> hook) {
  impl_->hooks.while_idle = std::move(hook);
}

void WindowSystem::OnceShown(std::function<void()> action) {
  impl_->hooks.once_shown = std::move(action);
}

std::chrono::milliseconds LoopHooks::IdleWait() {
  if (once_shown) std::exchange(once_shown, nullptr)();
  if (while_idle && while_idle()) return WindowSystem::kIdleStep;
  if (between_again) return WindowSystem::kBetweenStep;
  return std::chrono::milliseconds(-1);
}

void WindowSystem::Impl::Finish(int exit_status, bool blank_screen,
                                const std::optional<std::string>& message) {
  if (Ended()) return;
  status = exit_status;
  input.Close();
  events.Clear();
  at_end.RunOnce();
  if (blank_screen) presenter.Blank();
  terminal.Restore();
  windows.Clear();
  if (message) std::cerr << *message << '\n' << std::flush;
}

}  // namespace tunelo::ui
