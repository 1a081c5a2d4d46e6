#include "ui/input_queue.h"

namespace tunelo::ui {
namespace {

bool IsMove(const InputEvent& event) {
  const auto* mouse = std::get_if<MouseEvent>(&event);
  return mouse != nullptr && mouse->action == MouseEvent::Action::Move;
}

}  // namespace

bool InputQueue::Push(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    if (!events_.empty() && events_.back() == event) return true;
    // A release lets go of what its press began (a held note): never dropped.
    if (key->action == KeyAction::Release) {
      events_.push_back(event);
      return true;
    }
    if (key_entries_ >= kKeyEntries) return false;
    events_.push_back(event);
    ++key_entries_;
    return true;
  }
  if (!std::holds_alternative<MouseEvent>(event)) {
    events_.push_back(event);
    return true;
  }
  if (IsMove(event) && !events_.empty() && IsMove(events_.back())) {
    events_.back() = event;
    return true;
  }
  if (mouse_entries_ >= kMouseEntries) return false;
  events_.push_back(event);
  ++mouse_entries_;
  return true;
}

std::optional<InputEvent> InputQueue::Pop() {
  if (events_.empty()) return std::nullopt;
  InputEvent event = events_.front();
  events_.pop_front();
  if (std::holds_alternative<MouseEvent>(event)) --mouse_entries_;
  if (const auto* key = std::get_if<KeyEvent>(&event); key && key->action != KeyAction::Release) {
    --key_entries_;
  }
  return event;
}

void InputQueue::Clear() {
  events_.clear();
  mouse_entries_ = 0;
  key_entries_ = 0;
}

}  // namespace tunelo::ui
