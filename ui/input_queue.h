#pragma once
// Input waiting to be handled, in arrival order, each entry with when its event came.
// Terminal events (resizes, hang-ups) are always kept. Mouse input holds at most
// kMouseEntries entries, a move that follows a move shares its entry (the later position
// wins), and mouse input beyond that is dropped. Keys hold at most kKeyEntries entries:
// room for a phrase typed ahead of the sound. A key's auto-repeat (the key again within
// kAutoRepeatGap of its last arrival, or marked a repeat) shares the entry of the key
// queued just before it, which is then marked repeated; the same key struck again later
// is an entry of its own. A paste (a run of kPasteKeys keys or more, each within
// kPasteGap of the one before, far faster than hands) is dropped whole, the run's keys
// already queued with it. A key's release is always kept. Keys dropped are counted.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "ui/terminal.h"

namespace tunelo::ui {

class InputQueue {
 public:
  static constexpr std::size_t kMouseEntries = 8;
  static constexpr std::size_t kKeyEntries = 256;
  static constexpr std::size_t kPasteKeys = 4;
  static constexpr std::chrono::milliseconds kPasteGap{4};

  using Clock = std::chrono::steady_clock;

  // Whether the event was kept (a coalesced move or key counts as kept). Only input dated
  // as it arrived (PushArrived) can tell a paste from keys a program or a test sends.
  bool Push(const InputEvent& event, Clock::time_point now = Clock::now());
  bool PushArrived(const InputEvent& event, Clock::time_point arrived);
  // Keys typed as text: every press is an entry of its own (a held key types on, "ee" is
  // two letters) and a paste is kept whole; the room is as for other keys.
  bool PushTyped(const InputEvent& event, Clock::time_point arrived);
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
  // The keys dropped (pasted, or with no room) since the last call.
  std::size_t TakeDroppedKeys();
  void Clear();

 private:
  // How a key press is taken: sent by the program, dated as it arrived, or typed as text.
  enum class KeySource { Sent, Arrived, Typed };
  bool PushEvent(const InputEvent& event, Clock::time_point now, KeySource source);
  bool PushKey(const KeyEvent& key, const InputEvent& event, Clock::time_point now,
               KeySource source);
  // Whether the key press, arriving now, makes or continues a paste.
  bool Pasted(Clock::time_point now);

  std::deque<Entry> events_;
  std::size_t mouse_entries_ = 0;
  std::size_t key_entries_ = 0;
  std::size_t dropped_keys_ = 0;
  // The run of key presses each close behind the one before.
  std::optional<Clock::time_point> last_press_;
  std::size_t run_keys_ = 0;
  std::size_t run_entries_ = 0;  // the run's entries at the back of the queue
  bool pasting_ = false;
};

}  // namespace tunelo::ui
