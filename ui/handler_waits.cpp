// While something goes on without input (music that plays): controls drawn pressed for
// the program, the input that arrives while a handler waits, and the loop's hooks for its
// first wait and for when it is idle.

#include <utility>

#include "ui/window_system_impl.h"

namespace tunelo::ui {

void WindowSystem::SetPressed(std::string_view window, std::string_view control, bool pressed) {
  Window& w = impl_->Loaded(window);
  const auto index = static_cast<std::size_t>(&w.Control(control) - w.controls.data());
  if (w.held.size() < w.controls.size()) w.held.resize(w.controls.size());
  if (w.held[index] == pressed) return;
  w.held[index] = pressed;
  impl_->Redraw();
}

bool WindowSystem::StopAsked() {
  Impl& s = *impl_;
  if (!s.events.InHandler() || s.Ended()) return false;
  while (std::optional<InputEvent> event = s.terminal.Read(std::chrono::milliseconds(0))) {
    const auto* key = std::get_if<KeyEvent>(&*event);
    // The keys exactly: a terminal that reports releases sends one for the Space that
    // pressed the button whose handler now waits, and that is no stop.
    if (key && (*key == KeyEvent{Key::Escape} || *key == s.also_stop)) {
      s.stop_asked = true;
      continue;
    }
    if (std::holds_alternative<ResizeEvent>(*event)) {
      s.Redraw(true);
      continue;
    }
    s.Keep(*event);
    // The terminal going away ends the program once the handler has returned; what it
    // waits for is of no use any more. A terminal that has gone says so on every read.
    if (std::holds_alternative<HangUpEvent>(*event)) {
      s.stop_asked = true;
      break;
    }
  }
  return s.stop_asked;
}

EventCause WindowSystem::RunningCause() const {
  return impl_->events.InHandler() ? impl_->events.RunningCause() : EventCause{};
}

void WindowSystem::AlsoStopOn(const KeyEvent& key) {
  if (impl_->events.InHandler()) impl_->also_stop = key;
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

}  // namespace tunelo::ui
