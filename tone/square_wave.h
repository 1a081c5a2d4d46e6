#pragma once
// The square-wave oscillator: a tone of divisor D is a wave whose level flips every D/2
// clocks (high for ceil(D/2), low for floor(D/2)). It only works out where its edges
// lie; the steps go into a StepBuffer.

#include <cstdint>

#include "tone/step_buffer.h"

namespace tunelo::tone {

class SquareWave {
 public:
  // Peak level: a quarter of full scale, about -12 dBFS.
  static constexpr float kAmplitude = 8192.0f;

  // Whether a divisor sounds: rests and gaps (divisor 18) and every tone above hearing
  // are silence.
  static bool Audible(std::uint16_t divisor) { return divisor >= kLowestAudibleDivisor; }

  bool Sounding() const { return divisor_ != 0; }
  // The clock of the next level flip, while sounding.
  std::uint64_t NextEdge() const { return next_edge_; }

  // Flips the level at NextEdge().
  void Edge(StepBuffer& out) {
    const std::uint64_t clock = next_edge_;
    Step(out, clock, -level_);
    next_edge_ = clock + HalfPeriod(level_);
  }

  // Takes up a divisor at `clock` (an inaudible one silences the wave). From silence the
  // wave starts high; from another tone it keeps its level and starts a new half period
  // of the new length there, so the change itself makes no step.
  void SetDivisor(StepBuffer& out, std::uint16_t divisor, std::uint64_t clock) {
    if (!Audible(divisor)) divisor = 0;
    if (divisor == divisor_) return;
    const bool was_silent = divisor_ == 0;
    divisor_ = divisor;
    if (divisor == 0) {
      Step(out, clock, 0);
    } else {
      if (was_silent) Step(out, clock, 1);
      next_edge_ = clock + HalfPeriod(level_);
    }
  }

 private:
  static constexpr std::uint16_t kLowestAudibleDivisor = 60;  // 19,886 Hz

  void Step(StepBuffer& out, std::uint64_t clock, int new_level) {
    const int height = new_level - level_;
    level_ = new_level;
    if (height != 0) out.AddStep(clock, static_cast<float>(height) * kAmplitude);
  }
  unsigned HalfPeriod(int level) const { return level > 0 ? (divisor_ + 1u) / 2u : divisor_ / 2u; }

  std::uint16_t divisor_ = 0;  // 0: silent
  int level_ = 0;              // -1, 0 or +1
  std::uint64_t next_edge_ = 0;
};

}  // namespace tunelo::tone
