/*
 * Buffers input between reading and handling, merging where it can so that a slow handler does not
 * face a long backlog. Push first tries to merge with the newest entry and only then checks the
 * limits, so a full queue still accepts a repeat or a further move. The two counters cover just
 * the limited kinds, and Push, PopEntry and Clear must keep them in step with the deque.
 */
#include "ui/input_queue.h"

namespace tunelo::ui {
namespace {

bool IsMove(const InputEvent& event) {
  const auto* mouse = std::get_if<MouseEvent>(&event);
  return mouse != nullptr && mouse->action == MouseEvent::Action::Move;
}

}  // namespace

bool InputQueue::Push(const InputEvent& event, Clock::time_point now) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    // Only the newest entry is compared: keys A, B, A make three entries, while A, A, B make two.
    if (!events_.empty() && events_.back().event == event) {
      Entry& entry = events_.back();
      // The gap runs from the latest coming, not the first, and once marked an entry stays
      // repeated.
      entry.repeated = entry.repeated || now - entry.last < kAutoRepeatGap;
      entry.last = now;
      return true;
    }
    // A release lets go of what its press began (a held note): never dropped.
    if (key->action == KeyAction::Release) {
      events_.push_back({event, now});
      return true;
    }
    if (key_entries_ >= kKeyEntries) return false;
    events_.push_back({event, now});
    ++key_entries_;
    return true;
  }
  if (!std::holds_alternative<MouseEvent>(event)) {
    events_.push_back({event, now});
    return true;
  }
  if (IsMove(event) && !events_.empty() && IsMove(events_.back().event)) {
    // Replaces the entry in place, so mouse_entries_ must not grow.
    events_.back() = {event, now};
    return true;
  }
  if (mouse_entries_ >= kMouseEntries) return false;
  events_.push_back({event, now});
  ++mouse_entries_;
  return true;
}

std::optional<InputQueue::Entry> InputQueue::PopEntry() {
  if (events_.empty()) return std::nullopt;
  Entry entry = events_.front();
  events_.pop_front();
  if (std::holds_alternative<MouseEvent>(entry.event)) --mouse_entries_;
  const auto* key = std::get_if<KeyEvent>(&entry.event);
  // Push never counted releases; subtracting for one would wrap the unsigned counter at zero.
  if (key && key->action != KeyAction::Release) --key_entries_;
  return entry;
}

std::optional<InputEvent> InputQueue::Pop() {
  std::optional<Entry> entry = PopEntry();
  if (!entry) return std::nullopt;
  return entry->event;
}

void InputQueue::Clear() {
  events_.clear();
  mouse_entries_ = 0;
  key_entries_ = 0;
}

}  // namespace tunelo::ui
