#pragma once
// A band-limited step buffer. Sounds are described by their steps: "the level changes by
// d at clock time t", with time in timer-input clocks (music::kTimerClockHz a second).
// Each step is rendered as a windowed-sinc step placed at its fractional sample position,
// so a square wave made of such steps does not alias. Sample n lies at clock
// n * kTimerClockHz / rate; every position is an integer, so nothing drifts.
//
// Use, frame by frame: add the steps that fall into the frame, in time order, then
// EndFrame writes the frame's samples and the next frame begins where it ended. The
// output lags the steps by kLatency samples. One thread uses a buffer; it has no lock.

#include <cstddef>
#include <cstdint>

namespace tunelo::tone {

inline constexpr unsigned kHighestRateHz = 384000;

class StepBuffer {
 public:
  // Half-width of a step in samples: the output lags the timeline by this many samples,
  // and a step's ringing is over kLatency samples after its centre.
  static constexpr unsigned kLatency = 32;
  static constexpr unsigned kMaxFrame = 1024;  // samples a frame, at most

  // rate: samples a second, 1 to kHighestRateHz; otherwise IllegalFunctionCall.
  explicit StepBuffer(unsigned rate);

  unsigned Rate() const { return rate_; }
  // The first sample at or after a clock time.
  std::uint64_t SampleAt(std::uint64_t clock) const;
  // Samples written so far: the frame being made begins here.
  std::uint64_t SamplesMade() const { return emitted_; }

  // A step of `size` at `clock`. Steps come in time order, and a step's sample
  // (SampleAt(clock)) lies in the frame being made: from SamplesMade() on, before the
  // end of the frame that EndFrame will write.
  void AddStep(std::uint64_t clock, float size);

  // Writes the next n samples (n at most kMaxFrame), rounded and saturated to 16 bits,
  // and ends the frame.
  void EndFrame(std::int16_t* out, std::size_t n);

  // Samples that past steps still ring into beyond SamplesMade() (0 once settled).
  std::uint64_t SamplesRinging() const {
    return ringing_until_ > emitted_ ? ringing_until_ - emitted_ : 0;
  }

 private:
  static constexpr unsigned kTaps = 2 * kLatency;

  void Hold(std::uint64_t end);

  unsigned rate_;
  float level_ = 0;  // the sum of all steps so far
  // The output being mixed, before it is rounded to 16 bits: mix_[i] belongs to sample
  // mix_base_ + i. Steps add their band-limited residue here, and the level is added
  // over each stretch where it holds; a frame is then converted in one pass. Converted
  // entries are zeroed; after each frame the live tail moves to the front.
  std::uint64_t held_ = 0;           // samples before this have the level added
  std::uint64_t emitted_ = 0;        // samples before this have been written
  std::uint64_t ringing_until_ = 0;  // no step rings into samples from here on
  std::uint64_t mix_base_ = 0;
  alignas(64) float mix_[kMaxFrame + 2 * kTaps] = {};
};

}  // namespace tunelo::tone
