// The wait hook: a PlayMusic call asked to stop from one of its waits returns at once,
// with the player stopped and nothing of the text left over for the next call; calls that
// do not wait never consult it.
#include <gtest/gtest.h>

#include <string>

#include "music/music.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

// Forty normal notes, eighty entries: the queue fills and the call waits for room.
std::string LongTune() {
  std::string text = "t200";
  for (int i = 0; i < 10; ++i) text += "o2co3eo4gp4";
  return text;
}

class WaitHookTest : public PlayerTest {
 protected:
  // The hook answers "stop" at its nth call (1-based), and counts its calls.
  void StopAt(int n) {
    player_.SetWaitHook([this, n] { return ++hook_calls_ == n; });
  }
  int hook_calls_ = 0;
};

TEST_F(WaitHookTest, AStopEndsTheCallAndLeavesTheNextOneWhole) {
  // The uninterrupted tune, for comparison, with a hook that never asks to stop.
  StopAt(0);
  const std::vector<QueueEntry> whole = Entries(LongTune());
  const int steps = hook_calls_;
  ASSERT_GT(steps, 40);
  EXPECT_EQ(clock_.stops, 0) << "music that runs dry is not stopped";
  clock_.starts.clear();

  struct Case {
    const char* what;
    int stop_at;  // the hook call that asks to stop
  };
  for (const Case c : {Case{"at the first wait for room", 1}, Case{"in the middle", steps / 2},
                       Case{"in the last step of the foreground wait", steps}}) {
    SCOPED_TRACE(c.what);
    hook_calls_ = 0;
    StopAt(c.stop_at);
    EXPECT_FALSE(PlayMusic(player_, LongTune()));
    EXPECT_EQ(hook_calls_, c.stop_at) << "the call ended where the hook asked";
    EXPECT_EQ(clock_.stops, 1) << "the output was told, so that what it holds can go";
    clock_.stops = 0;
    EXPECT_FALSE(player_.PlayerRunning());
    EXPECT_EQ(player_.QueueBytesInUse(), 0u);
    EXPECT_EQ(player_.NotesWaiting(), 0);
    EXPECT_EQ(player_.SoundingDivisor(), 0);
    EXPECT_FALSE(player_.GapPending());
    EXPECT_LT(clock_.starts.size(), whole.size());
    clock_.starts.clear();

    player_.SetWaitHook(nullptr);
    EXPECT_TRUE(PlayMusic(player_, LongTune()));
    clock_.PlayOut();
    EXPECT_EQ(clock_.Entries(), whole) << "the next call plays from its start";
    clock_.starts.clear();
  }
}

TEST_F(WaitHookTest, AStopBetweenTheSoundingPartAndTheGapDropsTheWholeNote) {
  // A rest and 18 notes of two entries each leave room for one entry: the 19th note's
  // sounding part goes in, its gap finds the queue full (GapPending).
  std::string text = "p4";
  for (int i = 0; i < 40; ++i) text += "o2c";
  bool gap_pending = false;
  player_.SetWaitHook([&] {
    gap_pending = player_.GapPending();
    return true;
  });
  EXPECT_FALSE(PlayMusic(player_, text));
  EXPECT_TRUE(gap_pending) << "stopped with a note half queued";
  EXPECT_FALSE(player_.GapPending()) << "the note half queued is forgotten";
  player_.SetWaitHook(nullptr);
  EXPECT_EQ(Entries("o3c"), (std::vector<QueueEntry>{{1, 262, 2281}, {0, 37, 18}}));
}

TEST_F(WaitHookTest, CallsThatDoNotWaitNeverAskTheHook) {
  player_.SetWaitHook([this] {
    ++hook_calls_;
    return true;
  });
  EXPECT_TRUE(PlayMusic(player_, "o2c"));  // one note with nothing sounding: returns at once
  EXPECT_TRUE(PlayMusic(player_, "MB" + std::string(10, 'c')));  // background, fits the queue
  EXPECT_EQ(hook_calls_, 0);
  EXPECT_TRUE(player_.PlayerRunning());
  EXPECT_EQ(player_.SoundingDivisor(), 0) << "nothing has started before the first tick";
  clock_.Step();
  EXPECT_EQ(player_.SoundingDivisor(), 4554) << "o2c sounds";
}

}  // namespace
}  // namespace tunelo::music
