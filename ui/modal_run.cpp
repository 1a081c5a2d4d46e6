// The modal run: while a message box is open, or while a handler waits for something that
// goes on without input (music that plays), the window system reads the terminal itself,
// a step at a time. What the run is for decides what input does.

#include "ui/window_system_impl.h"

namespace tunelo::ui {

bool WindowSystem::Impl::ModalStep(ModalKind kind, bool block) {
  // As the loop does before it waits: what the idle hook shows goes on meanwhile.
  const std::chrono::milliseconds idle = hooks.IdleWait();
  // A box takes what was typed ahead of it; a wait leaves that for after the handler.
  auto next = [&](std::chrono::milliseconds within) {
    std::optional<InputEvent> event;
    if (kind == ModalKind::MessageBox) event = queue.Pop();
    return event ? event : terminal.Read(within);
  };
  for (std::optional<InputEvent> event = next(block ? idle : std::chrono::milliseconds(0)); event;
       event = next(std::chrono::milliseconds(0))) {
    if (!ModalInput(kind, *event)) break;
  }
  return kind == ModalKind::MessageBox ? input.MessageBoxOpen() : !wait.cancelled;
}

bool WindowSystem::Impl::ModalInput(ModalKind kind, const InputEvent& event) {
  if (kind == ModalKind::MessageBox) {
    Handle(event);  // the box is the first layer of input: it takes every key and click
    Redraw();
    return input.MessageBoxOpen();
  }
  const auto* key = std::get_if<KeyEvent>(&event);
  // The keys exactly: a terminal that reports releases sends one for the Space that
  // pressed the button whose handler now waits, and that is no cancel.
  if (key && (*key == KeyEvent{Key::Escape} || *key == wait.cancel_key)) {
    wait.cancelled = true;
    return true;
  }
  if (std::holds_alternative<ResizeEvent>(event)) {
    Redraw(true);
    return true;
  }
  Keep(event);
  // The terminal going away ends the program once the handler has returned; what it waits
  // for is of no use any more. A terminal that has gone says so on every read.
  if (std::holds_alternative<HangUpEvent>(event)) {
    wait.cancelled = true;
    return false;
  }
  return true;
}

void WindowSystem::Impl::RunMessageBox(std::string text) {
  input.OpenMessageBox(std::move(text));
  presenter.Begin();  // also when a load handler asks, before its window shows
  Redraw();
  while (ModalStep(ModalKind::MessageBox, true)) {
  }
}

void WindowSystem::MessageBox(std::string_view text) {
  impl_->RunMessageBox(std::string(text));
}

bool WindowSystem::WaitStep() {
  Impl& s = *impl_;
  if (!s.events.InHandler() || s.Ended()) return false;
  return !s.ModalStep(ModalKind::Wait, false);
}

void WindowSystem::CancelWaitOn(const KeyEvent& key) {
  if (impl_->events.InHandler()) impl_->wait.cancel_key = key;
}

}  // namespace tunelo::ui
