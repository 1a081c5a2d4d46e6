// The voice and the tick as the offline renderer produces them: pitch, entry lengths,
// silence of gaps and rests, and the wait semantics of virtual time.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "music/player.h"
#include "tests/tone/signal_analysis.h"
#include "tests/tone/spectrum.h"
#include "tone/tone_output.h"

namespace tunelo::tone {
namespace {

using music::Articulation;
using music::kClocksPerTick;
using music::kSilentDivisor;
using music::kTimerClockHz;
using music::Pitch;
using music::ScopedToneOutput;

using tone_test::FindSegments;
using tone_test::MeasurePitch;
using tone_test::Segment;

constexpr double kAmplitude = ToneEngine::kAmplitude;

struct Note {
  std::optional<Pitch> pitch;  // empty: a rest
  int length = 4;
  int tempo = 120;
  Articulation articulation = Articulation::Normal;
};

// One queue entry as the tone output should play it.
struct Expected {
  bool sounds;
  std::uint32_t ticks;
  std::uint16_t divisor;
};

std::vector<Expected> EntriesOf(const Note& note) {
  const std::uint32_t d = music::DurationUnits(note.tempo, note.length, 0);
  if (!note.pitch) return {{false, music::TicksOf(d), kSilentDivisor}};
  std::uint32_t sounding = d, gap = 0;
  if (note.articulation == Articulation::Normal) sounding = 7 * d / 8, gap = d / 8;
  if (note.articulation == Articulation::Staccato) sounding = 3 * d / 4, gap = d / 4;
  std::vector<Expected> entries{
      {true, music::TicksOf(sounding), music::DivisorOf(music::NoteFrequency(*note.pitch))}};
  if (gap > 0) entries.push_back({false, music::TicksOf(gap), kSilentDivisor});
  return entries;
}

// Sample length of t ticks at a rate, as a real number.
double SamplesOf(double ticks, unsigned rate) {
  return ticks * kClocksPerTick * rate / kTimerClockHz;
}

class OfflineRender : public ::testing::Test {
 protected:
  // Queues the notes as the interpreter does (starting the player and waiting whenever the
  // queue is full), then renders to the end. Returns the entries that should have played.
  std::vector<Expected> Play(OfflineRenderer& renderer, const std::vector<Note>& notes) {
    ScopedToneOutput attached(player_, renderer);
    std::vector<Expected> expected;
    for (const Note& note : notes) {
      while (!player_.SoundNote(note.pitch, note.length, 0, note.tempo, note.articulation)) {
        player_.StartPlayer();
        player_.WaitForPlayer();
      }
      for (const Expected& e : EntriesOf(note)) expected.push_back(e);
    }
    player_.StartPlayer();
    renderer.Finish();
    return expected;
  }

  music::Player player_;
};

TEST_F(OfflineRender, PitchIsTheTimerClockOverTheDivisor) {
  struct Case {
    const char* name;
    Pitch pitch;
    std::uint16_t divisor;
    unsigned rate;
  };
  const Case cases[] = {
      {"o2c", {0, 2}, 4554, 48000}, {"o2a", {9, 2}, 2711, 48000}, {"o0c", {0, 0}, 18356, 48000},
      {"o6b", {11, 6}, 150, 48000}, {"o2c", {0, 2}, 4554, 44100}, {"o6b", {11, 6}, 150, 44100},
      {"o4g", {7, 4}, 760, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate << " Hz");
    OfflineRenderer renderer(player_, c.rate);
    const auto expected = Play(renderer, {{c.pitch, 1, 120, Articulation::Legato}});
    ASSERT_EQ(expected.at(0).divisor, c.divisor);
    const auto& x = renderer.Samples();
    const auto segments = FindSegments(x, kAmplitude);
    ASSERT_EQ(segments.size(), 1u);
    const double want = static_cast<double>(kTimerClockHz) / c.divisor;
    const double got = MeasurePitch(x, segments[0].begin + 64, segments[0].end - 64, kAmplitude,
                                    static_cast<double>(c.rate));
    EXPECT_NEAR(got, want, want * 0.001);
  }
}

// The wave steps between +-8192; the band-limited steps overshoot by a little, most at
// the top notes, where the fundamental alone reaches 4/pi of the level.
TEST_F(OfflineRender, PeakIsAboutMinusTwelveDecibels) {
  for (const int octave : {0, 3, 6}) {
    SCOPED_TRACE(testing::Message() << "B of octave " << octave);
    OfflineRenderer renderer(player_, 48000);
    Play(renderer, {{Pitch{11, octave}, 4, 120, Articulation::Legato}});
    int peak = 0;
    for (std::int16_t v : renderer.Samples()) peak = std::max(peak, std::abs(int(v)));
    const double db = 20 * std::log10(peak / 32768.0);
    EXPECT_GT(db, -13.0);
    EXPECT_LT(db, -9.5);
  }
}

// The steps are band-limited: what folds back from above the Nyquist frequency stays far
// below the harmonics, at the top note (where a plain square measures about -10 dB) and
// at the bottom one (dense harmonics right up to the Nyquist frequency). The benchmark
// reports the figures; this only catches a voice that aliases.
TEST_F(OfflineRender, StepsAreBandLimited) {
  for (const Pitch pitch : {Pitch{11, 6}, Pitch{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "octave " << pitch.octave);
    OfflineRenderer renderer(player_, 48000);
    const auto expected = Play(renderer, {{pitch, 1, 60, Articulation::Legato}});
    const double f0 = static_cast<double>(kTimerClockHz) / expected.at(0).divisor;
    const auto& x = renderer.Samples();
    EXPECT_LT(tone_test::AliasLevel(std::span(x).subspan(48000, 48000), f0, 48000), -75.0);
  }
}

// Every entry lasts its ticks x 2048 clocks: the onsets of a long composition stay within a
// sample of where the clock puts them, and each sounding part and gap has its length.
TEST_F(OfflineRender, EntriesKeepTheirLengthsWithoutDrift) {
  std::vector<Note> notes;
  const int tempos[] = {255, 120, 200, 32, 90, 150};
  const int lengths[] = {8, 4, 16, 2, 64, 1, 32};
  const Articulation arts[] = {Articulation::Normal, Articulation::Staccato, Articulation::Normal};
  for (int i = 0; i < 240; ++i) {
    Note note;
    note.tempo = tempos[i % 6];
    note.length = lengths[i % 7];
    // Keep every note at 16 units or more, so that each has a gap of at least 3 ticks
    // between it and the next (shorter ones have none and would merge with it).
    if (note.tempo * note.length > 6000) note.length = 6000 / note.tempo;
    note.articulation = arts[i % 3];
    if (i % 11 != 5) note.pitch = Pitch{(i * 5) % 12, 1 + (i * 3) % 4};
    notes.push_back(note);
  }
  for (unsigned rate : {48000u, 44100u, 8000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    OfflineRenderer renderer(player_, rate);
    const auto expected = Play(renderer, notes);
    const auto& x = renderer.Samples();
    const auto segments = FindSegments(x, kAmplitude);

    // Where each sounding entry should begin and end, in ticks from the first onset.
    struct Span {
      double begin, end;
    };
    std::vector<Span> sounding;
    double ticks = 0;
    for (const Expected& e : expected) {
      if (e.sounds) sounding.push_back({ticks, ticks + e.ticks});
      ticks += e.ticks;
    }
    ASSERT_EQ(segments.size(), sounding.size());
    const double origin = segments[0].onset;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "sounding entry " << k);
      EXPECT_NEAR(segments[k].onset - origin, SamplesOf(sounding[k].begin, rate), 1.0);
      EXPECT_NEAR(segments[k].Duration(), SamplesOf(sounding[k].end - sounding[k].begin, rate),
                  1.0);
    }
    // The whole render: the first tick starts the first entry at clock 0; the output ends
    // when the last entry has sounded and, if it sounded, its last step has rung out.
    const double tail = expected.back().sounds ? 2 * OfflineRenderer::Latency() : 0;
    EXPECT_NEAR(static_cast<double>(x.size()), SamplesOf(ticks, rate) + tail, 1.0);
  }
}

// Gaps and rests are exact silence once the step into them has rung out.
TEST_F(OfflineRender, GapsAndRestsAreSilent) {
  const std::vector<Note> notes = {
      {Pitch{0, 2}, 4, 120, Articulation::Normal},
      {std::nullopt, 4, 120},
      {Pitch{11, 6}, 8, 200, Articulation::Staccato},
      {Pitch{0, 0}, 2, 120},
      {std::nullopt, 16, 255},
      {Pitch{9, 2}, 4, 120},
  };
  OfflineRenderer renderer(player_, 48000);
  Play(renderer, notes);
  const auto& x = renderer.Samples();
  const auto segments = FindSegments(x, kAmplitude);
  ASSERT_EQ(segments.size(), 4u);
  const std::size_t ring = OfflineRenderer::Latency() + 2;
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "silence after sounding entry " << k);
    ASSERT_GT(segments[k + 1].begin, segments[k].end + 2 * ring);
    for (std::size_t i = segments[k].end + ring; i < segments[k + 1].begin - ring; ++i) {
      ASSERT_EQ(x[i], 0) << "at sample " << i;
    }
  }
}

// Legato entries follow one another without a pause: one stretch of sound, each part at
// its own pitch for its own length.
TEST_F(OfflineRender, ConsecutiveEntriesAreBackToBack) {
  const Pitch pitches[] = {{0, 2}, {9, 2}, {11, 6}, {0, 0}, {0, 0}, {7, 4}};
  std::vector<Note> notes;
  for (const Pitch& p : pitches) notes.push_back({p, 2, 120, Articulation::Legato});
  const unsigned rate = 48000;
  OfflineRenderer renderer(player_, rate);
  const auto expected = Play(renderer, notes);
  const auto& x = renderer.Samples();
  const auto segments = FindSegments(x, kAmplitude);
  ASSERT_EQ(segments.size(), 1u);
  double ticks = 0;
  for (const Expected& e : expected) ticks += e.ticks;
  EXPECT_NEAR(segments[0].Duration(), SamplesOf(ticks, rate), 1.0);

  double at = segments[0].onset;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "entry " << k << ", divisor " << expected[k].divisor);
    const double length = SamplesOf(expected[k].ticks, rate);
    const double want = static_cast<double>(kTimerClockHz) / expected[k].divisor;
    // Keep off the boundaries by a period and a little, so no crossing of a neighbour counts.
    const double margin = 1.5 * rate / want + 40;
    const double got =
        MeasurePitch(x, static_cast<std::size_t>(at + margin),
                     static_cast<std::size_t>(at + length - margin), kAmplitude, rate);
    EXPECT_NEAR(got, want, want * 0.001);
    at += length;
  }
}

// A wait in virtual time renders up to the next tick after which a waiting caller can see
// something new: an entry started, TicksLeft down to 1, or the player stopped.
TEST_F(OfflineRender, WaitRendersUpToTheNextObservableTick) {
  OfflineRenderer renderer(player_, 48000);
  ScopedToneOutput attached(player_, renderer);

  player_.WaitForPlayer();  // the player is off: one silent tick passes
  EXPECT_EQ(renderer.Ticks(), 1u);

  ASSERT_TRUE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));  // 262 + 37
  ASSERT_TRUE(player_.SoundNote(Pitch{0, 3}, 4, 0, 120, Articulation::Normal));
  player_.StartPlayer();
  struct Step {
    std::uint64_t ticks;
    std::uint16_t ticks_left, notes_waiting;
    bool busy;
  };
  const Step steps[] = {
      {2, 262, 1, true},        // first note started
      {2 + 261, 1, 1, false},   // its last tick
      {2 + 262, 37, 1, true},   // its gap
      {2 + 298, 1, 1, false},   //
      {2 + 299, 262, 0, true},  // the second note
      {2 + 560, 1, 0, false},   //
      {2 + 561, 37, 0, true},   // its gap
      {2 + 597, 1, 0, false},   //
      {2 + 598, 0, 0, false},   // the queue ran dry: the player stops
  };
  for (const Step& s : steps) {
    player_.WaitForPlayer();
    SCOPED_TRACE(testing::Message() << "after tick " << renderer.Ticks());
    EXPECT_EQ(renderer.Ticks(), s.ticks);
    EXPECT_EQ(player_.TicksLeft(), s.ticks_left);
    EXPECT_EQ(player_.NotesWaiting(), s.notes_waiting);
    EXPECT_EQ(player_.PlayerBusy(), s.busy);
  }
  EXPECT_FALSE(player_.PlayerRunning());
  // Samples cover exactly the ticks run.
  EXPECT_NEAR(static_cast<double>(renderer.Samples().size()),
              SamplesOf(static_cast<double>(renderer.Ticks() - 1), 48000), 1.0);
}

}  // namespace
}  // namespace tunelo::tone
