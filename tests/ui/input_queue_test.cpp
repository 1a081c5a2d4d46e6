// The input queue: at most eight mouse entries and eight key entries, successive moves and
// successive repeats of a key sharing one entry, terminal events always kept.

#include "ui/input_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tunelo::ui {
namespace {

using Action = MouseEvent::Action;

MouseEvent Mouse(Action action, int row, int column = 0) {
  return {action, 0, row, column};
}

std::vector<InputEvent> Drain(InputQueue& queue) {
  std::vector<InputEvent> events;
  while (auto event = queue.Pop()) events.push_back(*event);
  return events;
}

TEST(InputQueue, KeepsEightMouseAndEightKeyEntriesAndAllTerminalEvents) {
  InputQueue queue;
  std::vector<InputEvent> expected;
  for (int i = 0; i < 12; ++i) {
    MouseEvent press = Mouse(Action::Press, i);
    KeyEvent key{Key::Character, static_cast<char>('a' + i)};
    EXPECT_EQ(queue.Push(press), i < 8) << "press " << i;
    EXPECT_EQ(queue.Push(key), i < 8) << "key " << i;
    if (i < 8) {
      expected.push_back(press);
      expected.push_back(key);
    }
  }
  EXPECT_TRUE(queue.Push(ResizeEvent{}));
  EXPECT_TRUE(queue.Push(HangUpEvent{1}));
  expected.push_back(ResizeEvent{});
  expected.push_back(HangUpEvent{1});
  EXPECT_EQ(queue.MouseEntries(), 8u);
  EXPECT_EQ(queue.KeyEntries(), 8u);
  EXPECT_EQ(Drain(queue), expected);
  EXPECT_EQ(queue.MouseEntries(), 0u);
  EXPECT_EQ(queue.KeyEntries(), 0u);
}

TEST(InputQueue, ARepeatedKeySharesTheEntryBeforeIt) {
  const KeyEvent z{Key::Character, 'z'}, x{Key::Character, 'x'}, alt_z{Key::Character, 'z', true};
  InputQueue queue;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(queue.Push(z));  // a held key
  queue.Push(alt_z);                                          // another key: an entry of its own
  queue.Push(x);
  queue.Push(z);
  queue.Push(z);
  EXPECT_EQ(Drain(queue), (std::vector<InputEvent>{z, alt_z, x, z}));
  // A paste of a megabyte leaves eight entries, whatever it holds.
  for (int i = 0; i < 1 << 20; ++i)
    queue.Push(KeyEvent{Key::Character, static_cast<char>('a' + i % 26)});
  EXPECT_EQ(queue.Size(), InputQueue::kKeyEntries);
}

// An entry whose key came again within the auto-repeat gap is a held key's; a key struck
// again more slowly shares the entry but is not marked.
TEST(InputQueue, AKeyThatCameAgainQuicklyIsMarkedRepeated) {
  using Clock = InputQueue::Clock;
  const KeyEvent z{Key::Character, 'z'}, x{Key::Character, 'x'};
  const Clock::time_point t0{};
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  InputQueue queue;
  queue.Push(z, at(0));
  queue.Push(z, at(33));  // a repeat
  queue.Push(z, at(66));
  queue.Push(x, at(100));
  queue.Push(x, at(400));  // struck again
  queue.Push(z, at(420));
  std::vector<bool> marks;
  std::vector<Clock::time_point> lasts;
  while (const auto entry = queue.PopEntry()) {
    marks.push_back(entry->repeated);
    lasts.push_back(entry->last);
  }
  EXPECT_EQ(marks, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(lasts, (std::vector<Clock::time_point>{at(66), at(400), at(420)}));
}

TEST(InputQueue, SuccessiveMovesShareOneEntry) {
  InputQueue queue;
  queue.Push(Mouse(Action::Press, 1));
  for (int i = 2; i < 30; ++i) queue.Push(Mouse(Action::Move, i, i));
  queue.Push(Mouse(Action::Release, 30));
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
  for (int i = 0; i < 7; ++i) queue.Push(Mouse(Action::Press, i));
  queue.Push(Mouse(Action::Move, 10));
  EXPECT_TRUE(queue.Push(Mouse(Action::Move, 11)));
  EXPECT_FALSE(queue.Push(Mouse(Action::Release, 12)));
  queue.Pop();  // room for one more
  EXPECT_TRUE(queue.Push(Mouse(Action::Release, 13)));
  std::vector<InputEvent> events = Drain(queue);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[6], InputEvent(Mouse(Action::Move, 11)));
  EXPECT_EQ(events[7], InputEvent(Mouse(Action::Release, 13)));
}

}  // namespace
}  // namespace tunelo::ui
