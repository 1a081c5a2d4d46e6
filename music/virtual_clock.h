#pragma once
// Virtual time: a wait runs the player's ticks up to its next change at once. The one
// loop that every virtual-time output shares; what each makes of the ticks (printed
// entries, a MIDI track, samples) it learns as the clock's observer.

#include <cstdint>

#include "music/tick.h"

namespace tunelo::music {

class Player;

// Told what a virtual clock's ticks did. Ticks are counted from 0, the clock's first.
class TickObserver {
 public:
  virtual ~TickObserver() = default;
  // `count` ticks ran; all but the last only counted the sounding entry down (the tone
  // stayed as it was), and the last left `last`.
  virtual void TicksRan(unsigned /*count*/, const TickResult& /*last*/) {}
  // The tick numbered `tick` took `entry` out of the queue; told after TicksRan.
  virtual void EntryStarted(std::uint64_t /*tick*/, const QueueEntry& /*entry*/) {}
};

class VirtualClock : public ToneOutput {
 public:
  explicit VirtualClock(Player& player, TickObserver* observer = nullptr)
      : player_(player), observer_(observer) {}
  // Runs the ticks up to the one after which the player's observable state (PlayerBusy,
  // room in the queue, PlayerRunning) may have changed: at least one tick.
  void Wait() override { Step(); }
  // Runs the player until it has stopped (the queue has run dry); starts nothing.
  void RunUntilStopped();
  std::uint64_t Ticks() const { return ticks_; }

 private:
  void Step();

  Player& player_;
  TickObserver* observer_;
  std::uint64_t ticks_ = 0;
};

}  // namespace tunelo::music
