/*
 * Holds input between its arrival and its handling, merging or dropping some on the way in. The
 * three public pushes differ only in the source they hand to PushEvent, which decides whether a
 * key may merge with the last entry or count towards a paste. The mouse and key counts must match
 * the entries in the deque, so whatever adds or removes an entry adjusts them too.
 */
#include "ui/input_queue.h"

#include <algorithm>
#include <utility>

namespace tunelo::ui {
namespace {

bool IsMove(const InputEvent& event) {
  const auto* mouse = std::get_if<MouseEvent>(&event);
  return mouse != nullptr && mouse->action == MouseEvent::Action::Move;
}

}  // namespace

bool InputQueue::Push(const InputEvent& event, Clock::time_point now) {
  return PushEvent(event, now, KeySource::Sent);
}

bool InputQueue::PushArrived(const InputEvent& event, Clock::time_point arrived) {
  return PushEvent(event, arrived, KeySource::Arrived);
}

bool InputQueue::PushTyped(const InputEvent& event, Clock::time_point arrived) {
  return PushEvent(event, arrived, KeySource::Typed);
}

bool InputQueue::PushEvent(const InputEvent& event, Clock::time_point now, KeySource source) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return PushKey(*key, event, now, source);
  run_entries_ = 0;  // the run's entries are no longer the last
  if (!std::holds_alternative<MouseEvent>(event)) {
    events_.push_back({event, now});
    return true;
  }
  // Tested before the limit, so a move that follows a move is kept even with all 8 mouse entries
  // in use.
  if (IsMove(event) && !events_.empty() && IsMove(events_.back().event)) {
    events_.back() = {event, now};
    return true;
  }
  if (mouse_entries_ >= kMouseEntries) return false;
  events_.push_back({event, now});
  ++mouse_entries_;
  return true;
}

bool InputQueue::PushKey(const KeyEvent& key, const InputEvent& event, Clock::time_point now,
                         KeySource source) {
  // A release lets go of what its press began (a held note): never dropped.
  if (key.action == KeyAction::Release) {
    events_.push_back({event, now});
    run_entries_ = 0;
    return true;
  }
  // Each repeat renews the entry's time, so a key held for long stays one entry. It also returns
  // before Pasted, so holding a key does not build up a paste run.
  if (source != KeySource::Typed && !events_.empty() && events_.back().event == event) {
    Entry& entry = events_.back();
    if (key.action == KeyAction::Repeat || now - entry.last < kAutoRepeatGap) {
      entry.repeated = true;
      entry.last = now;
      return true;
    }
  }
  // Asked before the room check, so the run is followed even while the queue is full.
  if (source == KeySource::Arrived && Pasted(now)) return false;
  if (key_entries_ >= kKeyEntries) {
    ++dropped_keys_;
    return false;
  }
  events_.push_back({event, now});
  ++key_entries_;
  ++run_entries_;
  return true;
}

// Four different keys 1 ms apart: the first three return false and are queued, the fourth brings
// run_keys_ to 4, is dropped and takes those three with it, so 4 are counted. Later keys of the
// run are dropped one by one until a gap of 4 ms or more ends it.
bool InputQueue::Pasted(Clock::time_point now) {
  const bool close_behind = last_press_ && now - *last_press_ < kPasteGap;
  last_press_ = now;
  if (!close_behind) {
    run_keys_ = 0;
    run_entries_ = 0;
    pasting_ = false;
  }
  ++run_keys_;
  if (!pasting_ && run_keys_ < kPasteKeys) return false;
  ++dropped_keys_;
  if (!pasting_) {
    // The run's keys queued before it showed itself a paste go with it.
    pasting_ = true;
    // Only entries still at the back are removed: keys already popped, or queued before a mouse
    // event or a release, stay out of run_entries_.
    for (; run_entries_ > 0 && !events_.empty(); --run_entries_) {
      events_.pop_back();
      --key_entries_;
      ++dropped_keys_;
    }
  }
  return true;
}

std::optional<InputQueue::Entry> InputQueue::PopEntry() {
  if (events_.empty()) return std::nullopt;
  Entry entry = events_.front();
  events_.pop_front();
  // Popping from the front can take one of the run's own entries, so the count may not exceed what
  // is left.
  run_entries_ = std::min(run_entries_, events_.size());
  if (std::holds_alternative<MouseEvent>(entry.event)) --mouse_entries_;
  const auto* key = std::get_if<KeyEvent>(&entry.event);
  // Releases were not counted when queued; subtracting them would wrap the unsigned count.
  if (key && key->action != KeyAction::Release) --key_entries_;
  return entry;
}

std::optional<InputEvent> InputQueue::Pop() {
  std::optional<Entry> entry = PopEntry();
  if (!entry) return std::nullopt;
  return entry->event;
}

std::size_t InputQueue::TakeDroppedKeys() {
  return std::exchange(dropped_keys_, 0);
}

// The dropped count and the paste state survive, so the rest of a paste under way is still
// dropped.
void InputQueue::Clear() {
  events_.clear();
  mouse_entries_ = 0;
  key_entries_ = 0;
  run_entries_ = 0;
}

}  // namespace tunelo::ui
