#pragma once
// What one player tick leaves, and the clock that drives the ticks: a tone output.

#include <cstdint>
#include <optional>

#include "music/note_timing.h"

namespace tunelo::music {

// What one tick left the tone generator doing.
struct TickResult {
  bool on = false;                    // the speaker is on (PlayerRunning)
  std::uint16_t divisor = 0;          // sounding divisor while on
  std::optional<QueueEntry> started;  // the entry this tick took out of the queue
};

// The clock that drives a player's tick.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // StartPlayer has switched the player on: ticks are due from now on.
  virtual void Begin() {}
  // StopPlayer has stopped the player: music the output holds for later (rendered ahead
  // of what is heard) can go at once.
  virtual void Stopped() {}
  // CutSound has ended what sounded: music the output holds for later can go, so that the
  // next note is heard at once. The player goes on running.
  virtual void Cut() {}
  // The program's thread waits for the player (room in the queue, or the end of a
  // foreground call). Returns once time has moved on: at least one tick, or a short
  // sleep. Never spins.
  virtual void Wait() = 0;
  // The ticks that have run and are not heard yet: the output renders ahead of the ear by
  // its buffer. Called with the tick held off, from any thread: it takes no lock.
  virtual std::uint32_t TicksAhead() const { return 0; }
};

}  // namespace tunelo::music
