// An audio callback runs several player ticks at once, so the one tick in which PlayerBusy
// is false can pass between two looks of the waiting thread. A foreground call must still
// return in time for the next call to keep the music going without a pause.

#include <gtest/gtest.h>

#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {
namespace {

// Virtual time in batches of three ticks, as a 256-frame callback at 48 kHz runs them.
class BatchedClock : public ToneOutput {
 public:
  explicit BatchedClock(Player& player) : player_(player) {}
  void Wait() override {
    for (int i = 0; i < 3; ++i) {
      if (!player_.Tick().on) ++silent_ticks;
    }
  }
  int silent_ticks = 0;  // ticks that found the player stopped

 private:
  Player& player_;
};

TEST(BatchedTicks, CallsFollowEachOtherWithoutAPause) {
  for (int offset = 0; offset < 3; ++offset) {  // every alignment of batches and entries
    SCOPED_TRACE(testing::Message() << "batches offset by " << offset << " ticks");
    Player player;
    BatchedClock clock(player);
    ScopedToneOutput attached(player, clock);
    PlayMusic(player, "t200 l8");
    PlayMusic(player, "o2c");
    for (int i = 0; i < offset; ++i) player.Tick();
    for (const char* call : {"e", "g", "l4", "o3c", "mlc", "mnd"}) {
      PlayMusic(player, call);
      EXPECT_TRUE(player.PlayerRunning()) << "after " << call;
    }
    EXPECT_EQ(clock.silent_ticks, 0);
    while (player.PlayerRunning()) player.Tick();
  }
}

}  // namespace
}  // namespace tunelo::music
