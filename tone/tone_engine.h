#pragma once
// The tone generator as a synthesiser, and the player tick driven by the samples it makes.
//
// Time is counted in timer-input clocks (kTimerClock a second). Sample n of the output
// lies at clock n * kTimerClock / rate; the engine keeps every position as an integer so
// nothing drifts. A tone of divisor D is a square wave whose level flips every D/2 clocks
// (high for ceil(D/2), low for floor(D/2)); it is rendered band-limited: each level step is
// a windowed-sinc step placed at its fractional sample position. Each time 2048 clocks have
// passed, the engine runs the player tick and takes up the divisor it leaves.
//
// One thread renders; the engine itself has no lock.

#include <cstddef>
#include <cstdint>

#include "music/player.h"

namespace tunelo::music {

class ToneEngine {
 public:
  // Half-width of the band-limited step in samples: the output lags the timeline by this
  // many samples, and a step's ringing is over kStepLatency samples after its centre.
  static constexpr unsigned kStepLatency = 32;
  // Peak level of the square wave: a quarter of full scale, about -12 dBFS.
  static constexpr float kAmplitude = 8192.0f;

  static constexpr unsigned kMaxRate = 384000;

  // rate: samples a second, 1 to kMaxRate.
  explicit ToneEngine(unsigned rate);

  unsigned Rate() const { return rate_; }
  std::uint64_t SamplesRendered() const { return sample_; }
  std::uint64_t TicksRun() const { return ticks_; }

  // Renders the next `frames` samples, running the tick each time it is due.
  void Render(std::int16_t* out, std::size_t frames);

  // Samples to render before the next tick runs (0 when it runs at the next sample).
  std::uint64_t SamplesBeforeTick() const;

  // Renders the samples before the next tick into out (SamplesBeforeTick() of them),
  // then runs the tick and returns its result.
  TickResult RenderToTick(std::int16_t* out);

  // Samples that a past step still rings into (0 once the output has settled).
  std::uint64_t SamplesRinging() const {
    return ringing_until_ > sample_ ? ringing_until_ - sample_ : 0;
  }

  // Whether a divisor sounds: rests and gaps (divisor 18) and every tone above hearing
  // are rendered as silence.
  static bool Audible(std::uint16_t divisor) { return divisor >= kLowestAudibleDivisor; }

 private:
  static constexpr std::uint16_t kLowestAudibleDivisor = 60;  // 19,886 Hz
  static constexpr unsigned kTaps = 2 * kStepLatency;
  static constexpr unsigned kChunk = 1024;  // samples mixed before they are converted

  std::uint64_t SampleAt(std::uint64_t clock) const;
  std::uint64_t NextEventClock() const;
  void Hold(std::uint64_t end);
  void StartChunk();
  void Emit(std::int16_t* out, std::uint64_t end);
  void Step(std::uint64_t clock, int new_level);
  void Edge();
  TickResult Tick();
  void SetDivisor(std::uint16_t divisor, std::uint64_t clock);
  unsigned HalfPeriod(int level) const { return level > 0 ? (divisor_ + 1u) / 2u : divisor_ / 2u; }

  unsigned rate_;
  std::uint64_t sample_ = 0;     // next sample to render
  std::uint64_t next_tick_ = 0;  // clock of the next tick
  std::uint64_t next_edge_ = 0;  // clock of the next level flip, while sounding
  std::uint64_t ticks_ = 0;
  std::uint16_t divisor_ = 0;        // 0: silent
  int level_ = 0;                    // -1, 0 or +1
  std::uint64_t ringing_until_ = 0;  // no step rings into samples from here on
  // The output being mixed, before it is rounded to 16 bits: mix_[i] belongs to sample
  // mix_base_ + i. Steps add their band-limited residue here, and the wave's level is
  // added over each stretch where it holds; a chunk is then converted in one pass.
  // Emitted entries are zeroed; before each chunk the live tail moves to the front.
  std::uint64_t mix_base_ = 0;
  std::uint64_t emitted_ = 0;  // samples before this have been converted
  alignas(64) float mix_[kChunk + 2 * kTaps] = {};
};

}  // namespace tunelo::music
