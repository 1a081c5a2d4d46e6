// The input queue: at most eight mouse entries and a phrase of key entries, successive moves
// and a key's repeats sharing one entry, pastes dropped, terminal events always kept.

#include "ui/input_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tunelo::ui {
namespace {

using Action = MouseEvent::Action;

MouseEvent Mouse(Action action, int row, int column = 0) {
  return {action, 0, row, column};
}

// Takes the events out as it reads them, so the queue is empty afterwards.
std::vector<InputEvent> Drain(InputQueue& queue) {
  std::vector<InputEvent> events;
  while (auto event = queue.Pop()) events.push_back(*event);
  return events;
}

TEST(InputQueue, KeepsEightMouseEntriesTheKeysEntriesAndAllTerminalEvents) {
  InputQueue queue;
  std::vector<InputEvent> expected;
  const int keys = static_cast<int>(InputQueue::kKeyEntries);
  // Goes four keys past the room, so the last four must be refused.
  for (int i = 0; i < keys + 4; ++i) {
    MouseEvent press = Mouse(Action::Press, i);
    // The letters cycle so that no key equals the one before it; equal neighbours would share an
    // entry and the queue would never fill.
    KeyEvent key{Key::Character, static_cast<char>('a' + i % 26)};
    // Presses 8 to 11 are refused while the keys beside them still get in: mouse and key entries
    // have separate room.
    if (i < 12) {
      EXPECT_EQ(queue.Push(press), i < 8) << "press " << i;
    }
    EXPECT_EQ(queue.Push(key), i < keys) << "key " << i;
    if (i < 8) expected.push_back(press);
    if (i < keys) expected.push_back(key);
  }
  // Both kinds are full by now, yet terminal events are still accepted.
  EXPECT_TRUE(queue.Push(ResizeEvent{}));
  EXPECT_TRUE(queue.Push(HangUpEvent{1}));
  expected.push_back(ResizeEvent{});
  expected.push_back(HangUpEvent{1});
  EXPECT_EQ(queue.MouseEntries(), 8u);
  EXPECT_EQ(queue.KeyEntries(), InputQueue::kKeyEntries);
  std::vector<InputEvent> drained = Drain(queue);
  // Each kind in its order.
  std::stable_partition(drained.begin(), drained.end(),
                        [](const InputEvent& e) { return std::holds_alternative<MouseEvent>(e); });
  // Mouse events move to the front in both lists with the order inside each group kept. How mouse
  // events mix with the rest is therefore not checked, but the order of keys and terminal events
  // among themselves is.
  std::stable_partition(expected.begin(), expected.end(),
                        [](const InputEvent& e) { return std::holds_alternative<MouseEvent>(e); });
  EXPECT_EQ(drained, expected);
  EXPECT_EQ(queue.MouseEntries(), 0u);
  EXPECT_EQ(queue.KeyEntries(), 0u);
}

TEST(InputQueue, ARepeatedKeySharesTheEntryBeforeIt) {
  // The third member is Alt, so alt_z differs from z in that alone.
  const KeyEvent z{Key::Character, 'z'}, x{Key::Character, 'x'}, alt_z{Key::Character, 'z', true};
  InputQueue queue;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(queue.Push(z));  // a held key
  queue.Push(alt_z);                                          // another key: an entry of its own
  queue.Push(x);
  queue.Push(z);
  queue.Push(z);
  // The 1004 keys leave four entries. The last two z share one of their own, because alt_z and x
  // stand between them and the first thousand.
  EXPECT_EQ(Drain(queue), (std::vector<InputEvent>{z, alt_z, x, z}));
  // A paste of a megabyte leaves eight entries, whatever it holds.
  for (int i = 0; i < 1 << 20; ++i)
    queue.Push(KeyEvent{Key::Character, static_cast<char>('a' + i % 26)});
  // No key in the run equals its neighbour, so none join and the size stops at kKeyEntries.
  EXPECT_EQ(queue.Size(), InputQueue::kKeyEntries);
}

// Keys with their arrival times (dated as a terminal dates them, or not): which entries
// they make, which of those are marked repeated, and how many keys were dropped.
TEST(InputQueue, RepeatsShareAnEntryStrikesAndPastesDoNot) {
  using Clock = InputQueue::Clock;
  // Times are made up from the clock's epoch, so the gaps are exact and the test never waits.
  const auto at = [](int ms) { return Clock::time_point{} + std::chrono::milliseconds(ms); };
  const KeyEvent z{Key::Character, 'z'}, x{Key::Character, 'x'};
  // The same key as z, but with the action a terminal reports for a repeat or a release.
  KeyEvent z_repeat = z, z_up = z;
  z_repeat.action = KeyAction::Repeat;
  z_up.action = KeyAction::Release;
  // Picks the queue's way in. Arrived keys can join as repeats or be dropped as a paste, sent keys
  // are never dropped as a paste, and typed keys each keep an entry, repeats and pastes included.
  enum class How { Arrived, Sent, Typed };
  struct Arrival {
    KeyEvent key;
    int ms;
    How how = How::Arrived;
  };
  struct Entry {
    KeyEvent key;
    // The time of the newest key in the entry: z at 0, 33 and 66 ms gives 66.
    int last_ms;
    bool repeated;
    bool operator==(const Entry&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Entry> entries;
    // In the paste row the five keys from 100 to 104 ms all go, even the first three, which would
    // have stayed without a fourth. The x before and the x after survive.
    std::size_t dropped = 0;
  };
  const KeyEvent a{Key::Character, 'a'}, b{Key::Character, 'b'}, c{Key::Character, 'c'},
      d{Key::Character, 'd'};
  // Gap and mark together decide what joins. An unmarked z 33 ms after the last joins it, but one
  // 234 ms later, at 300, is a new strike. A marked repeat at 800 still joins repeats that ended
  // at 533, a gap of 267 ms, while the first marked one, 500 ms after the strike, starts its own
  // entry.
  const std::vector<Case> cases = {
      {"repeats 33 ms apart share the entry, marked",
       {{z, 0}, {z, 33}, {z, 66}, {x, 100}},
       {{z, 66, true}, {x, 100, false}}},
      {"the same key struck again 400 ms later is an entry of its own",
       {{x, 0}, {x, 400}, {x, 800}},
       {{x, 0, false}, {x, 400, false}, {x, 800, false}}},
      {"struck again after its repeats: the repeats' mark stays, the strike is new",
       {{z, 0}, {z, 33}, {z, 66}, {z, 300}},
       {{z, 66, true}, {z, 300, false}}},
      {"a late marked repeat after repeats keeps the held key's mark",
       {{z, 0}, {z_repeat, 500}, {z_repeat, 533}, {z_repeat, 800}},
       {{z, 0, false}, {z_repeat, 800, true}}},
      {"a release is always an entry of its own",
       {{z, 0}, {z_up, 10}, {z, 20}},
       {{z, 0, false}, {z_up, 10, false}, {z, 20, false}}},
      {"a paste: four keys or more each within 4 ms, dropped whole with what came before",
       {{x, 0}, {a, 100}, {b, 101}, {c, 102}, {d, 103}, {a, 104}, {x, 300}},
       {{x, 0, false}, {x, 300, false}},
       5},
      {"three quick keys are no paste",
       {{a, 0}, {b, 1}, {c, 2}, {d, 50}},
       {{a, 0, false}, {b, 1, false}, {c, 2, false}, {d, 50, false}}},
      {"keys a program sends are never taken for a paste",
       {{a, 0, How::Sent}, {b, 0, How::Sent}, {c, 0, How::Sent}, {d, 0, How::Sent}},
       {{a, 0, false}, {b, 0, false}, {c, 0, false}, {d, 0, false}}},
      {"typed as text, a doubled letter is two and a held key types on",
       {{a, 0, How::Typed}, {a, 30, How::Typed}, {z, 500, How::Typed}, {z_repeat, 533, How::Typed}},
       {{a, 0, false}, {a, 30, false}, {z, 500, false}, {z_repeat, 533, false}}},
      {"typed as text, a paste is kept whole",
       {{a, 0, How::Typed},
        {b, 1, How::Typed},
        {c, 2, How::Typed},
        {d, 3, How::Typed},
        {a, 4, How::Typed}},
       {{a, 0, false}, {b, 1, false}, {c, 2, false}, {d, 3, false}, {a, 4, false}}},
  };
  for (const Case& test : cases) {
    // A queue for each row, so no earlier key, time or dropped count reaches the next.
    InputQueue queue;
    for (const Arrival& arrival : test.arrivals) {
      switch (arrival.how) {
        case How::Arrived:
          queue.PushArrived(arrival.key, at(arrival.ms));
          break;
        case How::Sent:
          queue.Push(arrival.key, at(arrival.ms));
          break;
        case How::Typed:
          queue.PushTyped(arrival.key, at(arrival.ms));
          break;
      }
    }
    std::vector<Entry> entries;
    // PopEntry instead of Pop, because the time and the repeated mark are checked as well as the
    // event.
    while (const auto entry = queue.PopEntry()) {
      // Undoes at(), turning the time back into the row's milliseconds.
      const auto last_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(entry->last.time_since_epoch());
      entries.push_back(
          {std::get<KeyEvent>(entry->event), static_cast<int>(last_ms.count()), entry->repeated});
    }
    EXPECT_EQ(entries, test.entries) << test.name;
    EXPECT_EQ(queue.TakeDroppedKeys(), test.dropped) << test.name;
  }
}

// A phrase typed ahead of the sound is kept whole; past the queue's room keys are dropped
// and counted.
TEST(InputQueue, KeepsAPhraseTypedAheadAndCountsWhatHasNoRoom) {
  InputQueue queue;
  const auto at = [](int ms) {
    return InputQueue::Clock::time_point{} + std::chrono::milliseconds(ms);
  };
  // Three more than there is room for, which is the count expected below.
  const int typed = static_cast<int>(InputQueue::kKeyEntries) + 3;
  for (int i = 0; i < typed; ++i) {
    // Alternating letters can't join as repeats, and 130 ms between them is far too slow for a
    // paste, so lack of room is the only reason left to drop a key.
    queue.PushArrived(KeyEvent{Key::Character, static_cast<char>('a' + i % 2)}, at(130 * i));
  }
  EXPECT_EQ(queue.KeyEntries(), InputQueue::kKeyEntries);
  // Sets the least length a phrase may count on; a smaller kKeyEntries fails here.
  EXPECT_GE(InputQueue::kKeyEntries, 64u);
  EXPECT_EQ(queue.TakeDroppedKeys(), 3u);
  // Taking the count resets it, so the same loss isn't reported twice.
  EXPECT_EQ(queue.TakeDroppedKeys(), 0u);
}

TEST(InputQueue, SuccessiveMovesShareOneEntry) {
  InputQueue queue;
  queue.Push(Mouse(Action::Press, 1));
  // The 28 moves from 2 to 29 leave one entry with the last position, 29, 29.
  for (int i = 2; i < 30; ++i) queue.Push(Mouse(Action::Move, i, i));
  queue.Push(Mouse(Action::Release, 30));
  // Follows a release, not a move, so it starts an entry instead of joining the one at 29.
  queue.Push(Mouse(Action::Move, 31));
  queue.Push(KeyEvent{Key::Tab});
  queue.Push(Mouse(Action::Move, 32));  // not after a move: an entry of its own
  EXPECT_EQ(Drain(queue),
            (std::vector<InputEvent>{Mouse(Action::Press, 1), Mouse(Action::Move, 29, 29),
                                     Mouse(Action::Release, 30), Mouse(Action::Move, 31),
                                     KeyEvent{Key::Tab}, Mouse(Action::Move, 32)}));
}

TEST(InputQueue, AMoveOnAFullQueueStillJoinsTheLastMove) {
  InputQueue queue;
  // Seven presses and the move after them fill all eight mouse entries.
  for (int i = 0; i < 7; ++i) queue.Push(Mouse(Action::Press, i));
  queue.Push(Mouse(Action::Move, 10));
  // Needs no room, since it overwrites the position in the last entry: row 10 becomes 11.
  EXPECT_TRUE(queue.Push(Mouse(Action::Move, 11)));
  // A release can't join anything, so the full queue refuses it.
  EXPECT_FALSE(queue.Push(Mouse(Action::Release, 12)));
  queue.Pop();  // room for one more
  EXPECT_TRUE(queue.Push(Mouse(Action::Release, 13)));
  std::vector<InputEvent> events = Drain(queue);
  // Presses 1 to 6 come first, then the joined move and the release that got the freed place; the
  // refused release at row 12 is gone.
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[6], InputEvent(Mouse(Action::Move, 11)));
  EXPECT_EQ(events[7], InputEvent(Mouse(Action::Release, 13)));
}

}  // namespace
}  // namespace tunelo::ui
