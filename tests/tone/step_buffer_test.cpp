// The band-limited step buffer on its own: steps settle to their size, land at their
// fractional positions, carry across frame ends, and silence is exact.

#include "tone/step_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "music/note_timing.h"

namespace tunelo::tone {
namespace {

using music::kTimerClockHz;

constexpr unsigned kRate = 48000;
constexpr unsigned kLatency = StepBuffer::kLatency;

// Renders `samples` samples in frames of `frame`, adding each step in the frame that
// holds its sample.
struct Step {
  std::uint64_t clock;
  float size;
};
std::vector<std::int16_t> Render(const std::vector<Step>& steps, std::size_t samples,
                                 std::size_t frame = StepBuffer::kMaxFrame) {
  StepBuffer buffer(kRate);
  std::vector<std::int16_t> out(samples);
  std::size_t next = 0;
  for (std::size_t made = 0; made < samples;) {
    const std::size_t n = std::min(frame, samples - made);
    for (; next < steps.size() && buffer.SampleAt(steps[next].clock) < made + n; ++next) {
      buffer.AddStep(steps[next].clock, steps[next].size);
    }
    buffer.EndFrame(out.data() + made, n);
    made += n;
  }
  return out;
}

// The clock of a position in samples (a whole number of clocks, so only near).
std::uint64_t ClockAt(double sample) {
  return static_cast<std::uint64_t>(sample * kTimerClockHz / kRate);
}

// Where the steps in x lie on average, in samples: the centre of mass of the changes
// from sample to sample (each change lies half-way between its two samples).
double Centre(const std::vector<std::int16_t>& x) {
  double moment = 0, total = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const double change = x[i] - x[i - 1];
    moment += change * (static_cast<double>(i) - 0.5);
    total += change;
  }
  return moment / total;
}

TEST(StepBuffer, SilenceStaysExactlyZero) {
  for (const std::int16_t v : Render({}, 5000)) ASSERT_EQ(v, 0);
  // A step up and back down: once both have rung out, exact zero again.
  const auto x = Render({{ClockAt(100.3), 8192}, {ClockAt(700.8), -8192}}, 3000);
  for (std::size_t i = 701 + 2 * kLatency; i < x.size(); ++i) ASSERT_EQ(x[i], 0) << i;
  for (std::size_t i = 0; i + kLatency < 100; ++i) ASSERT_EQ(x[i], 0) << i;
}

TEST(StepBuffer, ASingleStepSettlesToItsSize) {
  for (const float size : {8192.0f, -8192.0f, 100.0f, 30000.0f}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const auto x = Render({{ClockAt(200.5), size}}, 2000);
    for (std::size_t i = 201 + 2 * kLatency; i < x.size(); ++i) {
      ASSERT_EQ(x[i], static_cast<std::int16_t>(size)) << "at sample " << i;
    }
    // Before the step's reach, nothing.
    for (std::size_t i = 0; i + kLatency < 200; ++i) ASSERT_EQ(x[i], 0) << i;
  }
}

// A step lies where its clock says, to a small fraction of a sample, and lags by kLatency.
TEST(StepBuffer, StepsAtFractionalPositions) {
  for (const double at : {300.0, 300.25, 300.5, 300.75, 301.1}) {
    SCOPED_TRACE(testing::Message() << "step at sample " << at);
    const std::uint64_t clock = ClockAt(at);
    const double exact = static_cast<double>(clock) * kRate / kTimerClockHz;
    const auto x = Render({{clock, 8192}}, 1000);
    EXPECT_NEAR(Centre(x), exact + kLatency, 0.01);
  }
  // Two steps a fraction apart add up, each at its own place: together they lie half-way
  // between the two.
  const auto one = Render({{ClockAt(400.2), 4096}}, 1200);
  const auto two = Render({{ClockAt(400.2), 4096}, {ClockAt(400.7), 4096}}, 1200);
  EXPECT_EQ(two.back(), 8192);
  EXPECT_NEAR(Centre(two) - Centre(one), 0.25, 0.01);
}

// Frames of any size give the same samples: a step's ringing carries into the next frame.
TEST(StepBuffer, StepsAcrossFrameEnds) {
  const std::vector<Step> steps = {{ClockAt(63.9), 8192},
                                   {ClockAt(64.1), -16384},
                                   {ClockAt(100.5), 8192},
                                   {ClockAt(1023.7), 5000},
                                   {ClockAt(1030.2), -5000}};
  const auto whole = Render(steps, 2500);
  for (const std::size_t frame : {1u, 7u, 64u, 65u, 100u, 1000u}) {
    EXPECT_EQ(Render(steps, 2500, frame), whole) << "frames of " << frame;
  }
}

TEST(StepBuffer, RefusesRatesItCannotHold) {
  EXPECT_THROW(StepBuffer{0}, RunTimeError);
  EXPECT_THROW(StepBuffer{kHighestRateHz + 1}, RunTimeError);
  EXPECT_NO_THROW(StepBuffer{kHighestRateHz});
}

}  // namespace
}  // namespace tunelo::tone
