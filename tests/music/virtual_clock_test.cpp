// The virtual clock and its observer: each run of ticks is told once, the runs add up to
// the clock's ticks, and an entry starts in the last tick of the run that took it out.
#include "music/virtual_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {
namespace {

class Runs : public TickObserver {
 public:
  struct Run {
    std::uint64_t first;  // the run's first tick
    unsigned count;
    TickResult last;
  };
  void TicksRan(unsigned count, const TickResult& last) override {
    runs.push_back({ticks, count, last});
    ticks += count;
  }
  void EntryStarted(std::uint64_t tick, const QueueEntry& entry) override {
    started.push_back({tick, entry});
  }
  struct Started {
    std::uint64_t tick;
    QueueEntry entry;
  };
  std::uint64_t ticks = 0;
  std::vector<Run> runs;
  std::vector<Started> started;
};

TEST(VirtualClock, TellsEachRunOfTicksAndTheEntryItStarted) {
  Player player;
  Runs runs;
  VirtualClock clock(player, &runs);
  {
    ScopedToneOutput attached(player, clock);
    PlayMusic(player, "MB T255 L64 c d MS e P64");  // background: nothing waits yet
    EXPECT_EQ(clock.Ticks(), 0u);
    player.StartPlayer();
    clock.RunUntilStopped();
  }
  EXPECT_EQ(runs.ticks, clock.Ticks());
  // The starts: legato c and d, staccato e and its gap, the rest.
  ASSERT_EQ(runs.started.size(), 5u);
  std::uint64_t next = 0;
  for (const Runs::Started& s : runs.started) {
    EXPECT_EQ(s.tick, next) << "each entry starts in the tick after the one before ended";
    next = s.tick + s.entry.ticks;
  }
  // Each start is told for the last tick of a run whose result holds it, in order.
  std::size_t told = 0;
  for (const Runs::Run& run : runs.runs) {
    if (!run.last.started) continue;
    ASSERT_LT(told, runs.started.size());
    EXPECT_EQ(runs.started[told].tick, run.first + run.count - 1);
    EXPECT_EQ(runs.started[told].entry, *run.last.started);
    ++told;
  }
  EXPECT_EQ(told, runs.started.size());
  // The last run stopped the player: its tick found the queue empty.
  EXPECT_FALSE(runs.runs.back().last.on);
}

}  // namespace
}  // namespace tunelo::music
