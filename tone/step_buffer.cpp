#include "tone/step_buffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/run_time_error.h"
#include "music/note_timing.h"

namespace tunelo::tone {

using music::kTimerClockHz;

namespace {

constexpr unsigned kHalfWidth = StepBuffer::kLatency;  // samples each side of a step
constexpr unsigned kTaps = 2 * kHalfWidth;
constexpr unsigned kPhases = 128;  // fractional positions tabulated, interpolated between
// The step's low-pass: cut-off as a fraction of the sample rate and the Kaiser window's
// shape. With 64 taps the window is designed for about 95 dB of stop band from the
// Nyquist frequency up, so what folds back stays under the 16-bit floor (bench-tone
// measures -86 to -89 dB across the range); the pass band reaches about 0.40 of the rate.
// Steps between the 128 tabulated positions are interpolated linearly.
constexpr double kCutoff = 0.45;
constexpr double kKaiserBeta = 9.5;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The impulse response of the step: a Kaiser-windowed sinc, x in samples from the centre.
double Kernel(double x) {
  const double r = x / kHalfWidth;
  if (r <= -1 || r >= 1) return 0;
  const double arg = 2 * kCutoff * x * M_PI;
  const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
  return 2 * kCutoff * sinc * BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / BesselI0(kKaiserBeta);
}

// Residue of a unit step: what the band-limited step differs from a hard step that takes
// effect at the first sample at or after it. Row p is for a step lying p/kPhases of a
// sample before that first sample; column j is the j-th sample from it.
struct StepTable {
  std::array<std::array<float, kTaps>, kPhases> value;
  std::array<std::array<float, kTaps>, kPhases> slope;  // to the next row

  StepTable() {
    // The integral of the kernel from -kHalfWidth at every 1/kPhases of a sample,
    // composite Simpson inside each interval.
    constexpr unsigned kPoints = kTaps * kPhases + 1;
    constexpr int kSub = 8;
    std::array<double, kPoints> integral{};
    const double h = 1.0 / kPhases;
    double sum = 0;
    for (unsigned g = 1; g < kPoints; ++g) {
      const double a = -double(kHalfWidth) + (g - 1) * h, dx = h / kSub;
      double s = Kernel(a) + Kernel(a + h);
      for (int k = 1; k < kSub; ++k) s += Kernel(a + k * dx) * (k % 2 ? 4 : 2);
      sum += s * dx / 3;
      integral[g] = sum;
    }
    std::array<std::array<double, kTaps>, kPhases + 1> rows{};
    for (unsigned p = 0; p <= kPhases; ++p) {
      for (unsigned j = 0; j < kTaps; ++j) {
        const unsigned g = j * kPhases + p;
        rows[p][j] = (g < kPoints ? integral[g] / sum : 1.0) - 1.0;
      }
    }
    for (unsigned p = 0; p < kPhases; ++p) {
      for (unsigned j = 0; j < kTaps; ++j) {
        value[p][j] = static_cast<float>(rows[p][j]);
        slope[p][j] = static_cast<float>(rows[p + 1][j] - rows[p][j]);
      }
    }
  }
};

const StepTable& Steps() {
  static const StepTable table;
  return table;
}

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
  Steps();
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
  const StepTable& table = Steps();
  const float* __restrict value = table.value[row].data();
  const float* __restrict slope = table.slope[row].data();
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
