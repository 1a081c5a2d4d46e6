#include "tone/step_buffer.h"

#include <algorithm>

#include "common/run_time_error.h"
#include "music/note_timing.h"
#include "tone/step_table.h"

namespace tunelo::tone {

using music::kTimerClockHz;

namespace {

// The residue of a band-limited unit step (tone/step_buffer_table.cpp writes it at build
// time): row p is for a step lying p/kPhases of a sample before its first sample, column
// j the j-th sample from it; steps between the rows are interpolated along the slope.
constexpr unsigned kTaps = 2 * StepBuffer::kLatency;
constexpr unsigned kPhases = step_table::kPhases;
static_assert(step_table::kTaps == kTaps);

// Round to the nearest integer (halves up) and saturate to 16 bits, in a form the sample
// loops vectorise: after the offset every sample a voice makes is positive, so
// truncation is floor.
inline std::int16_t ToSample(float x) {
  const std::int32_t v = static_cast<std::int32_t>(x + 32768.5f) - 32768;
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

// The sample loops get a second build for processors with AVX2, picked when the program
// loads. Not in sanitizer builds: the loader runs the picker before the sanitizer starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TUNELO_SAMPLE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TUNELO_SAMPLE_LOOP
#endif

StepBuffer::StepBuffer(unsigned rate) : rate_(rate) {
  if (rate == 0 || rate > kHighestRateHz) throw IllegalFunctionCall();
}

std::uint64_t StepBuffer::SampleAt(std::uint64_t clock) const {
  return (clock * rate_ + kTimerClockHz - 1) / kTimerClockHz;
}

// The level holds up to `end`.
inline void StepBuffer::Hold(std::uint64_t end) {
  if (level_ != 0) {
    const float level = level_;
    float* mix = mix_ + (held_ - mix_base_);
    const auto n = static_cast<unsigned>(end - held_);
    for (unsigned k = 0; k < n; ++k) mix[k] += level;
  }
  held_ = end;
}

TUNELO_SAMPLE_LOOP void StepBuffer::AddStep(std::uint64_t clock, float size) {
  if (size == 0) return;
  const std::uint64_t first = SampleAt(clock);
  Hold(first);
  level_ += size;
  // How far the step lies before its first sample, in 1/kTimerClockHz of a sample.
  const auto before = static_cast<std::uint32_t>(first * kTimerClockHz - clock * rate_);
  const std::uint32_t scaled = before * kPhases;
  const unsigned row = scaled / kTimerClockHz;
  const float frac = static_cast<float>(scaled % kTimerClockHz) / static_cast<float>(kTimerClockHz);
  const float* __restrict value = step_table::kValue[row].data();
  const float* __restrict slope = step_table::kSlope[row].data();
  float* __restrict mix = mix_ + (first - mix_base_);
  for (unsigned j = 0; j < kTaps; ++j) mix[j] += size * (value[j] + frac * slope[j]);
  ringing_until_ = std::max(ringing_until_, first + kTaps);
}

TUNELO_SAMPLE_LOOP void StepBuffer::EndFrame(std::int16_t* out, std::size_t n) {
  const std::uint64_t end = emitted_ + n;
  Hold(end);
  float* mix = mix_ + (emitted_ - mix_base_);
  std::int16_t* __restrict to = out;
  for (std::size_t k = 0; k < n; ++k) to[k] = ToSample(mix[k]);
  std::fill_n(mix, n, 0.0f);
  emitted_ = end;
  // What the steps left beyond the frame moves to the front of mix_.
  const std::uint64_t from = emitted_ - mix_base_;
  if (from == 0) return;
  const std::uint64_t live = SamplesRinging();
  std::copy(mix_ + from, mix_ + from + live, mix_);
  std::fill(mix_ + std::max(from, live), mix_ + from + live, 0.0f);
  mix_base_ = emitted_;
}

}  // namespace tunelo::tone
