#pragma once
// A band-limited step buffer: sound as steps ("the level changes by d at clock t", in
// timer clocks), each rendered as a windowed-sinc step at its fractional sample position,
// so that a square wave does not alias. Positions are whole clocks: nothing drifts.
// Frame by frame: the frame's steps in time order, then EndFrame. One thread, no lock.

#include <cstddef>
#include <cstdint>

namespace tunelo::tone {

inline constexpr unsigned kHighestRateHz = 384000;

class StepBuffer {
 public:
  // Half-width of a step in samples: the output lags the steps by this much.
  static constexpr unsigned kLatency = 32;
  static constexpr unsigned kMaxFrame = 1024;  // samples a frame, at most

  // rate: samples a second, 1 to kHighestRateHz; otherwise IllegalFunctionCall.
  explicit StepBuffer(unsigned rate);

  unsigned Rate() const { return rate_; }
  // The first sample at or after a clock time.
  std::uint64_t SampleAt(std::uint64_t clock) const;
  // Samples written so far: the frame being made begins here.
  std::uint64_t SamplesMade() const { return emitted_; }

  // A step of `size` at `clock`, in time order, within the frame being made.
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
  // The output being mixed (mix_[i] is sample mix_base_ + i): steps add their residue,
  // the level is added where it holds, and a frame is converted in one pass.
  std::uint64_t held_ = 0;           // samples before this have the level added
  std::uint64_t emitted_ = 0;        // samples before this have been written
  std::uint64_t ringing_until_ = 0;  // no step rings into samples from here on
  std::uint64_t mix_base_ = 0;
  alignas(64) float mix_[kMaxFrame + 2 * kTaps] = {};
};

}  // namespace tunelo::tone
