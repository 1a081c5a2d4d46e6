// When PlayMusic returns: the wait for room in a full queue, the foreground wait at the
// end of a call, and background mode, all in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "music/music.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

// A normal quarter note at tempo 120: 262 ticks sounding, then a gap of 37.
constexpr std::uint64_t kNote = 299, kSounding = 262;

std::string Notes(std::size_t count) {
  return std::string(count, 'c');
}

using QueueWaitTest = PlayerTest;

TEST_F(QueueWaitTest, TheThirtyNinthEntryStartsThePlayer) {
  // 20 notes are 40 entries. When the 39th (the last note's sounding part) finds the
  // queue full, the player starts, and that entry goes in as soon as the first entry
  // has started.
  std::size_t started_when_sounding_part_in = 0, started_when_gap_in = 0;
  clock_.on_wait = [&] {
    if (player_.GapPending() && started_when_sounding_part_in == 0) {
      started_when_sounding_part_in = clock_.starts.size();
    }
    if (!player_.GapPending() && started_when_sounding_part_in != 0 && started_when_gap_in == 0) {
      started_when_gap_in = clock_.starts.size();
    }
  };
  PlayMusic(player_, Notes(20));
  ASSERT_EQ(clock_.begins.size(), 1u);
  EXPECT_EQ(clock_.begins[0].bytes_in_use, 190u) << "started when 38 entries were queued";
  EXPECT_EQ(clock_.begins[0].notes_waiting, 19);
  EXPECT_FALSE(clock_.begins[0].gap_pending);
  EXPECT_EQ(clock_.begins[0].tick, 0u);
  EXPECT_EQ(started_when_sounding_part_in, 1u);
  // The foreground wait: it returns in the last tick of the 19th note's sounding part,
  // with the 20th note still waiting.
  EXPECT_EQ(clock_.Ticks(), 18 * kNote + kSounding);
  EXPECT_EQ(player_.NotesWaiting(), 1);
  EXPECT_EQ(player_.TicksLeft(), 1);
  clock_.PlayOut();
  EXPECT_EQ(clock_.starts.size(), 40u);
  EXPECT_EQ(clock_.Ticks(), 20 * kNote + 1) << "the player stops in the tick after the last";
}

TEST(QueueWait, BackgroundCallsReturnWhenAllIsQueued) {
  const struct {
    std::size_t notes;
    std::size_t started;  // entries started when the call returns
    std::uint64_t ticks;  // the tick in which it returns
  } cases[] = {
      {10, 0, 0},  // 20 entries fit: returns at once, the player started
      {19, 0, 0},  // 38 entries
      {20, 2, 1 + kSounding},
      {25, 12, 1 + 5 * kNote + kSounding},  // the 12th entry is the 6th note's gap
  };
  for (const auto& c : cases) {
    RecordedPlayer rig;
    Player& player = rig.player;
    RecordingClock& clock = rig.clock;
    PlayMusic(player, "MB");
    PlayMusic(player, Notes(c.notes));
    EXPECT_EQ(clock.starts.size(), c.started) << c.notes << " notes";
    EXPECT_EQ(clock.Ticks(), c.ticks) << c.notes << " notes";
    EXPECT_TRUE(player.PlayerRunning()) << c.notes << " notes";
    EXPECT_EQ(player.QueueBytesInUse(), 5 * (2 * c.notes - c.started)) << c.notes << " notes";
    clock.PlayOut();
    EXPECT_EQ(clock.starts.size(), 2 * c.notes) << c.notes << " notes";
  }
}

TEST(QueueWait, EndOfCallWaits) {
  // Each case: the calls in order, and the tick in which each returns. A foreground
  // call returns once PlayerBusy is false: at most one note or rest waiting and the
  // sounding entry, if any, in its last tick. A null call lets time pass until the
  // next entry has started, as between two key presses.
  const struct {
    std::vector<const char*> calls;
    std::vector<std::uint64_t> returns;
  } cases[] = {
      {{"o2c"}, {0}},             // one note while nothing sounds: at once
      {{"L4"}, {0}},              // nothing queued, nothing sounding
      {{""}, {0}},                //
      {{"o2co2d"}, {kSounding}},  // the first note's sounding part in its last tick
      {{"o2c", nullptr, "L4"}, {0, 1, kSounding}},  // waits for the note sounding
      {{"o2c", nullptr, ""}, {0, 1, kSounding}},    //
      {{"o2c", "L4"}, {0, 0}},           // the note has not started: one note waiting is not busy
      {{"o2c", "o2d"}, {0, kSounding}},  // two notes waiting: until the first is in its last tick
      {{"ccc"}, {kNote + kSounding}},    // one tick before the last note's gap ends
      {{"P4P4"}, {300}},                 // rests have no gap
      {{"ML cc"}, {300}},                //
      {{"MB ccc", ""}, {0, 0}},          // background: at once, and later calls too
      {{"MB ccc", "MF"}, {0, kNote + kSounding}},
      {{"MB ccc MF"}, {kNote + kSounding}},  // the mode at the end of the call counts
      {{"ccc MB"}, {0}},
      {{"MB T255 L64 cccc", "MF"}, {0, 3 * 6}},  // 6-tick notes without gaps
  };
  for (const auto& c : cases) {
    RecordedPlayer rig;
    Player& player = rig.player;
    RecordingClock& clock = rig.clock;
    std::string shown;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      if (!c.calls[i]) {
        shown += "(time passes) ";
        clock.Step();
        EXPECT_EQ(clock.Ticks(), c.returns[i]) << shown;
        continue;
      }
      shown += std::string("\"") + c.calls[i] + "\" ";
      PlayMusic(player, c.calls[i]);
      EXPECT_EQ(clock.Ticks(), c.returns[i]) << shown;
      EXPECT_TRUE(player.Settings().MusicMode == Mode::Background || !player.PlayerBusy()) << shown;
    }
  }
}

TEST_F(QueueWaitTest, NotesQueuedNextFollowWithoutAPause) {
  // The piano's key presses: a length command that waits for the note before, then the
  // note; between two presses the note has started.
  for (const char* note : {"o2c", "o2d", "o2e"}) {
    PlayMusic(player_, "L4");
    PlayMusic(player_, note);
    clock_.Step();
  }
  clock_.PlayOut();
  std::uint64_t next = 1;
  for (const RecordingClock::Start& s : clock_.starts) {
    EXPECT_EQ(s.tick, next) << "entry " << &s - clock_.starts.data() + 1;
    next = s.tick + s.entry.ticks;
  }
  EXPECT_EQ(clock_.starts.size(), 6u);
}

TEST(QueueWait, AFullQueueBlocksInBothModes) {
  for (const char* mode : {"MF", "MB"}) {
    RecordedPlayer rig;
    Player& player = rig.player;
    RecordingClock& clock = rig.clock;
    PlayMusic(player, mode);
    PlayMusic(player, "ML" + Notes(40));  // legato: one entry each, two more than fit
    EXPECT_GE(clock.starts.size(), 2u) << mode;
    EXPECT_GE(clock.Ticks(), 301u) << mode;
  }
}

}  // namespace
}  // namespace tunelo::music
