// An audio callback runs several player ticks at once, so the one tick in which PlayerBusy
// is false can pass between two looks of the waiting thread. A foreground call must still
// return in time for the next call to keep the music going without a pause.

#include <gtest/gtest.h>

#include <string>

#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {
namespace {

// Virtual time in batches of three ticks, as a 256-frame callback at 48 kHz runs them.
class BatchedClock : public ToneOutput {
 public:
  void Wait() override {
    for (int i = 0; i < 3; ++i) {
      if (!PlayerTick().on) ++silent_ticks;
    }
  }
  int silent_ticks = 0;  // ticks that found the player stopped
};

TEST(BatchedTicks, CallsFollowEachOtherWithoutAPause) {
  for (int offset = 0; offset < 3; ++offset) {  // every alignment of batches and entries
    SCOPED_TRACE(testing::Message() << "batches offset by " << offset << " ticks");
    ResetPlayer();
    BatchedClock clock;
    AttachToneOutput(&clock);
    PlayMusic("t200 l8");
    PlayMusic("o2c");
    for (int i = 0; i < offset; ++i) PlayerTick();
    for (const char* call : {"e", "g", "l4", "o3c", "mlc", "mnd"}) {
      PlayMusic(call);
      EXPECT_TRUE(PlayerRunning()) << "after " << call;
    }
    EXPECT_EQ(clock.silent_ticks, 0);
    while (PlayerRunning()) PlayerTick();
    AttachToneOutput(nullptr);
  }
}

}  // namespace
}  // namespace tunelo::music
