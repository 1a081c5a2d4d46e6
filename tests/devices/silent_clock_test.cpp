// The silent clock runs the player in real time. The music never ends early; how late it
// may end is bounded only loosely (tests/support/wall_clock.h): the clock's lateness is
// measured by bench-tone's SilentClockLateness.

#include "devices/silent_clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "devices/real_time_output.h"
#include "music/player.h"
#include "tests/support/wall_clock.h"

namespace tunelo::devices {
namespace {

using music::Articulation;
using music::kClocksPerTick;
using music::kTimerClockHz;
using music::Pitch;
using music::ScopedToneOutput;

using Clock = std::chrono::steady_clock;
using test_support::kSchedulingSlackSeconds;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}
double SecondsOfTicks(double ticks) {
  return ticks * kClocksPerTick / kTimerClockHz;
}

class SilentClockTest : public ::testing::Test {
 protected:
  music::Player player_;
};

TEST_F(SilentClockTest, DurationsHoldInRealTime) {
  auto output = OpenSilentClock(player_);
  EXPECT_FALSE(output->Audible());
  ScopedToneOutput attached(player_, *output);
  // Twice, so that the clock also starts again after it has gone idle.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Tempo 255, length 8: 47 units, 61 + 7 ticks a note; three notes, 204 ticks.
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(player_.SoundNote(Pitch{0, 2}, 8, 0, 255, Articulation::Normal));
    const auto start = Clock::now();
    player_.StartPlayer();
    // The foreground wait: returns as the last note begins.
    while (player_.PlayerBusy()) player_.WaitForPlayer();
    const double busy = Seconds(Clock::now() - start);
    output->WaitUntilSilent();
    const double all = Seconds(Clock::now() - start);
    EXPECT_FALSE(player_.PlayerRunning());
    EXPECT_GT(busy, 0.9 * SecondsOfTicks(2 * 68));
    EXPECT_LT(busy, SecondsOfTicks(2 * 68 + 2) + kSchedulingSlackSeconds);
    EXPECT_GT(all, 0.9 * SecondsOfTicks(3 * 68));
    EXPECT_LT(all, SecondsOfTicks(3 * 68 + 2) + kSchedulingSlackSeconds);
  }
}

// Taking over from a clock that stopped: the ticks that fall in the time it missed run at
// once, so the music ends when it would have; none for a time that is not positive.
TEST_F(SilentClockTest, BeginLateRunsTheMissedTicksAtOnce) {
  struct Case {
    double missed_ticks;
    double owed;
  };
  for (const Case c : {Case{-50, 0}, Case{0, 0}, Case{100.5, 100}}) {
    SCOPED_TRACE(testing::Message() << "missed " << c.missed_ticks << " ticks");
    music::Player player;
    SilentClock clock(player);
    for (int i = 0; i < 3; ++i)  // 204 ticks, as above
      ASSERT_TRUE(player.SoundNote(Pitch{0, 2}, 8, 0, 255, Articulation::Normal));
    player.StartPlayer();  // no output attached: only the clock below ticks
    const auto start = Clock::now();
    const auto missed = std::chrono::duration<double>(SecondsOfTicks(c.missed_ticks));
    clock.BeginLate(std::chrono::duration_cast<std::chrono::nanoseconds>(missed));
    clock.WaitUntilSilent();
    const double all = Seconds(Clock::now() - start);
    EXPECT_GT(all, 0.9 * SecondsOfTicks(204 - c.owed));
    EXPECT_LT(all, SecondsOfTicks(204 - c.owed + 2) + kSchedulingSlackSeconds);
  }
}

// A full queue blocks until entries start; the clock keeps pace over more than a queueful.
TEST_F(SilentClockTest, FullQueueWaitsForTheClock) {
  auto output = OpenSilentClock(player_);
  ScopedToneOutput attached(player_, *output);
  const auto start = Clock::now();
  int queued = 0;
  for (int i = 0; i < 30; ++i) {  // 60 entries, more than the queue holds
    while (!player_.SoundNote(Pitch{9, 3}, 64, 0, 200, Articulation::Normal)) {  // 7 + 1 ticks
      player_.StartPlayer();
      player_.WaitForPlayer();
    }
    ++queued;
  }
  player_.StartPlayer();
  output->WaitUntilSilent();
  EXPECT_EQ(queued, 30);
  const double all = Seconds(Clock::now() - start);
  EXPECT_GT(all, 0.9 * SecondsOfTicks(30 * 8));
  EXPECT_LT(all, SecondsOfTicks(30 * 8 + 2) + kSchedulingSlackSeconds);
}

// Waiting never spins: a second of waits costs little processor time.
TEST_F(SilentClockTest, WaitsSleep) {
  auto output = OpenSilentClock(player_);
  ScopedToneOutput attached(player_, *output);
  ASSERT_TRUE(player_.SoundNote(Pitch{0, 2}, 2, 0, 120, Articulation::Legato));  // 600 ticks, ~1 s
  const auto cpu_start = std::clock();
  player_.StartPlayer();
  output->WaitUntilSilent();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  EXPECT_LT(cpu, 0.25);
}

}  // namespace
}  // namespace tunelo::devices
