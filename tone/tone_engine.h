#pragma once
// The voice and the player tick it drives: a square wave of the divisor the tick leaves,
// rendered into a band-limited step buffer. Each time 2048 clocks have passed, the engine
// runs the player tick and takes up the divisor it leaves, so durations are counted in
// the samples that are made.
//
// One thread renders; the engine itself has no lock.

#include <cstddef>
#include <cstdint>

#include "music/player.h"
#include "tone/square_wave.h"
#include "tone/step_buffer.h"

namespace tunelo::tone {

class ToneEngine {
 public:
  static constexpr unsigned kStepLatency = StepBuffer::kLatency;
  static constexpr float kAmplitude = SquareWave::kAmplitude;

  // rate: samples a second, 1 to kHighestRateHz.
  ToneEngine(music::Player& player, unsigned rate);

  unsigned Rate() const { return buffer_.Rate(); }
  std::uint64_t SamplesRendered() const { return buffer_.SamplesMade(); }
  std::uint64_t TicksRun() const { return ticks_; }

  // Renders the next `frames` samples, running the tick each time it is due.
  void Render(std::int16_t* out, std::size_t frames);

  // Samples to render before the next tick runs (0 when it runs at the next sample).
  std::uint64_t SamplesBeforeTick() const {
    return buffer_.SampleAt(next_tick_) - buffer_.SamplesMade();
  }

  // For a player ticked elsewhere (in virtual time): renders the samples before the next
  // tick into out (SamplesBeforeTick() of them) and counts that tick, then takes up what
  // it left; without a result, the tick left the tone as it was.
  void RenderToTick(std::int16_t* out);
  void RenderToTick(std::int16_t* out, const music::TickResult& result);

  // While no tone sounds: brings the next tick forward to the first sample still to be
  // made, so that a player started from idle sounds from there (a tick's wait saved).
  // The ticks after it follow every 2048 clocks as always.
  void StartAtNextSample();

  // A tone sounds, or a past step still rings.
  bool Sounding() const { return wave_.Sounding() || buffer_.SamplesRinging() > 0; }

  // Samples that a past step still rings into (0 once the output has settled).
  std::uint64_t SamplesRinging() const { return buffer_.SamplesRinging(); }

  static bool Audible(std::uint16_t divisor) { return SquareWave::Audible(divisor); }

 private:
  std::uint64_t NextEventClock() const {
    return wave_.Sounding() && wave_.NextEdge() < next_tick_ ? wave_.NextEdge() : next_tick_;
  }
  music::TickResult Tick();
  // Counts the tick due now and moves on to the next; returns its clock.
  std::uint64_t PassTick();
  void TakeUp(const music::TickResult& result, std::uint64_t clock);

  music::Player& player_;
  StepBuffer buffer_;
  SquareWave wave_;
  std::uint64_t next_tick_ = 0;  // clock of the next tick
  std::uint64_t ticks_ = 0;
};

}  // namespace tunelo::tone
