#pragma once
// Input waiting to be handled, in arrival order. Keys and terminal events are always
// kept; mouse input holds at most kMouseEntries entries, a move that follows a move
// shares its entry (the later position wins), and mouse input beyond that is dropped.

#include <cstddef>
#include <deque>
#include <optional>

#include "ui/terminal.h"

namespace tunelo::ui {

class InputQueue {
 public:
  static constexpr std::size_t kMouseEntries = 8;

  // Whether the event was kept (a coalesced move counts as kept).
  bool Push(const InputEvent& event);
  std::optional<InputEvent> Pop();
  bool Empty() const { return events_.empty(); }
  std::size_t Size() const { return events_.size(); }
  std::size_t MouseEntries() const { return mouse_entries_; }
  void Clear();

 private:
  std::deque<InputEvent> events_;
  std::size_t mouse_entries_ = 0;
};

}  // namespace tunelo::ui
