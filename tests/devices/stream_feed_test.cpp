// The feed of a stream that may run dry: nothing before the player starts, a note from
// idle from the first sample, exact entry lengths across a run dry and a restart, and a
// batch that ends where a foreground call may return.

#include "devices/stream_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "music/player.h"
#include "tests/tone/signal_analysis.h"

namespace tunelo::devices {
namespace {

using music::Articulation;
using music::kClocksPerTick;
using music::kTimerClockHz;
using music::Pitch;
using tone_test::FindSegments;

constexpr unsigned kRate = 48000;
constexpr double kAmplitude = tone::ToneEngine::kAmplitude;

double TicksToSamples(double ticks) {
  return ticks * kClocksPerTick * kRate / kTimerClockHz;
}

// Everything the feed gives until it runs dry, in requests of `chunk` samples.
std::vector<std::int16_t> FillUntilDry(StreamFeed& feed, std::size_t chunk = 960) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(chunk);
  for (std::size_t limit = 10 * kRate; out.size() < limit;) {
    const std::size_t made = feed.Fill(buffer.data(), chunk);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made));
    if (feed.Dry()) break;
  }
  return out;
}

// A legato quarter at tempo 120: one entry of 18 ticks, no gap.
void QueueNote(music::Player& player, int semitone) {
  ASSERT_TRUE(player.SoundNote(Pitch{semitone, 3}, 4, 0, 255, Articulation::Legato));
}

std::uint16_t LegatoTicks() {
  return music::TicksOf(music::DurationUnits(255, 4, 0));
}

TEST(StreamFeedTest, GivesNothingUntilThePlayerStarts) {
  music::Player player;
  StreamFeed feed(player, kRate);
  std::vector<std::int16_t> buffer(256, 7);
  EXPECT_EQ(feed.Fill(buffer.data(), buffer.size()), 0u);
  QueueNote(player, 0);  // queued, not started
  EXPECT_EQ(feed.Fill(buffer.data(), buffer.size()), 0u);
  EXPECT_TRUE(feed.Dry());
}

TEST(StreamFeedTest, NoteFromIdleSoundsFromTheFirstSampleAndRunsDryAfterIt) {
  music::Player player;
  StreamFeed feed(player, kRate);
  QueueNote(player, 0);
  player.StartPlayer();
  const std::vector<std::int16_t> out = FillUntilDry(feed);
  const auto segments = FindSegments(out, kAmplitude);
  ASSERT_EQ(segments.size(), 1u);
  // The band-limited step is centred kStepLatency samples after the sample it starts on.
  EXPECT_NEAR(segments[0].onset, tone::ToneEngine::kStepLatency, 1.0);
  EXPECT_NEAR(segments[0].Duration(), TicksToSamples(LegatoTicks()), 1.0);
  // Nothing but the ringing step and one block of silence follows the note.
  EXPECT_LE(out.size() - segments[0].end, tone::ToneEngine::kStepLatency * 2 + StreamFeed::kBlock);
  EXPECT_TRUE(feed.Dry());
  EXPECT_FALSE(player.PlayerRunning());
  std::vector<std::int16_t> more(256);
  EXPECT_EQ(feed.Fill(more.data(), more.size()), 0u);
}

TEST(StreamFeedTest, EntryLengthsStayExactAcrossARunDryAndARestart) {
  // Requests of several sizes, each run twice with a run dry in between.
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{37}, std::size_t{256}, std::size_t{4096}}) {
    SCOPED_TRACE(chunk);
    music::Player player;
    StreamFeed feed(player, kRate);
    for (int run = 0; run < 2; ++run) {
      for (const int semitone : {0, 4, 7}) QueueNote(player, semitone);
      player.StartPlayer();
      const std::vector<std::int16_t> out = FillUntilDry(feed, chunk);
      const auto segments = FindSegments(out, kAmplitude);
      // Three legato notes of three pitches make one stretch of sound: three entries of
      // exactly LegatoTicks() ticks, from the first sample of the run on.
      ASSERT_EQ(segments.size(), 1u);
      EXPECT_NEAR(segments[0].onset, tone::ToneEngine::kStepLatency, 1.0);
      EXPECT_NEAR(segments[0].Duration(), TicksToSamples(3.0 * LegatoTicks()), 1.0);
      EXPECT_TRUE(feed.Dry());
    }
  }
}

TEST(StreamFeedTest, ABatchEndsWherePlayerBusyTurnsFalse) {
  music::Player player;
  StreamFeed feed(player, kRate);
  // Two notes in normal articulation: sounding entry, gap, sounding entry, gap.
  for (const int semitone : {0, 2}) {
    ASSERT_TRUE(player.SoundNote(Pitch{semitone, 3}, 8, 0, 120, Articulation::Normal));
  }
  player.StartPlayer();
  std::vector<std::int16_t> buffer(kRate);  // a second: far more than the music
  std::size_t made = 0;
  int batches = 0, yields = 0;
  do {
    made += feed.Fill(buffer.data(), buffer.size());
    ++batches;
    if (feed.Yielded()) {
      // Stopped where the player turned not busy, the music still playing: a foreground
      // call may return and queue the next note in time.
      ++yields;
      EXPECT_FALSE(player.PlayerBusy());
      EXPECT_TRUE(player.PlayerRunning());
    } else {
      EXPECT_TRUE(feed.Dry());
    }
  } while (!feed.Dry() && batches < 100);
  EXPECT_GE(yields, 1);
  EXPECT_EQ(batches, yields + 1);
  EXPECT_TRUE(feed.Dry());
  // The batches add up to the music, to within the last step's ringing and one block.
  const std::uint32_t d = music::DurationUnits(120, 8, 0);
  const double all = TicksToSamples(2.0 * (music::TicksOf(7 * d / 8) + music::TicksOf(d / 8)));
  EXPECT_NEAR(static_cast<double>(made), all,
              tone::ToneEngine::kStepLatency * 2 + StreamFeed::kBlock);
}

}  // namespace
}  // namespace tunelo::devices
