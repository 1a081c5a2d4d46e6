// The lead of an output's samples over the ear, as player ticks, on a fake clock.

#include "devices/heard_lead.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tunelo::devices {
namespace {

using std::chrono::milliseconds;

constexpr unsigned kRate = 48'000;
const HeardLead::Time kStart{std::chrono::seconds(1000)};

// A tick is 2048 of the timer's 1,193,180 clocks a second: about 1.716 ms, 82.4 samples.
TEST(HeardLead, TicksAheadShrinkAsTheSamplesPlay) {
  struct Case {
    const char* what;
    std::uint64_t playing, held;
    milliseconds since;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {"nothing rendered yet", 0, 0, milliseconds(0), 0},
      {"a callback's 1024 samples, just rendered", 1024, 0, milliseconds(0), 12},
      {"half of them played", 1024, 0, milliseconds(10), 6},
      {"all played: none ahead, never fewer", 1024, 0, milliseconds(50), 0},
      {"100 ms of a server's buffer", 4800, 0, milliseconds(0), 58},
      {"a file's part block stays ahead as time passes", 0, 1024, milliseconds(30), 12},
      {"both", 1024, 1024, milliseconds(10), 18},
  };
  for (const Case& c : cases) {
    HeardLead lead;
    if (c.playing + c.held > 0) lead.Rendered(c.playing, c.held, kRate, kStart);
    EXPECT_EQ(lead.TicksAhead(kStart + c.since), c.ticks) << c.what;
  }
}

TEST(HeardLead, ADroppedBufferLeadsNoMore) {
  HeardLead lead;
  lead.Rendered(4800, 1024, kRate, kStart);
  lead.Clear();
  EXPECT_EQ(lead.TicksAhead(kStart), 0u);
}

}  // namespace
}  // namespace tunelo::devices
