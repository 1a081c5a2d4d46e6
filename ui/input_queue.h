#pragma once
// Input waiting to be handled, in arrival order. Terminal events (resizes, hang-ups) are
// always kept. Mouse input holds at most kMouseEntries entries, a move that follows a
// move shares its entry (the later position wins), and mouse input beyond that is
// dropped. Keys hold at most kKeyEntries entries, a key that repeats the key queued just
// before it shares its entry (a held key plays on for one more entry at most once it
// is let go), and keys beyond that are dropped; a key's release is always kept. An entry
// whose key came again within kAutoRepeatGap of its last coming is marked repeated.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "ui/terminal.h"

namespace tunelo::ui {

class InputQueue {
 public:
  static constexpr std::size_t kMouseEntries = 8;
  static constexpr std::size_t kKeyEntries = 8;

  using Clock = std::chrono::steady_clock;

  // Whether the event was kept (a coalesced move or key counts as kept).
  bool Push(const InputEvent& event, Clock::time_point now = Clock::now());
  struct Entry {
    InputEvent event;
    Clock::time_point last;  // when its event last came
    bool repeated = false;
  };

  // The oldest entry.
  std::optional<Entry> PopEntry();
  std::optional<InputEvent> Pop();
  bool Empty() const { return events_.empty(); }
  std::size_t Size() const { return events_.size(); }
  std::size_t MouseEntries() const { return mouse_entries_; }
  std::size_t KeyEntries() const { return key_entries_; }
  void Clear();

 private:
  std::deque<Entry> events_;
  std::size_t mouse_entries_ = 0;
  std::size_t key_entries_ = 0;
};

}  // namespace tunelo::ui
