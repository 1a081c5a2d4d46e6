/*
 * Moves the player from change to change, adding the ticks passed to ticks_ before telling the
 * observer.
 */
#include "music/virtual_clock.h"

#include <limits>

#include "music/player.h"

namespace tunelo::music {

void VirtualClock::Step() {
  TickResult result;
  const unsigned count = player_.TickUntilChange(std::numeric_limits<unsigned>::max(), result);
  // With 10 ticks already run, a batch of 5 ends at tick 14.
  const std::uint64_t last = ticks_ + count - 1;
  ticks_ += count;
  if (!observer_) return;
  observer_->TicksRan(count, result);
  if (result.started) observer_->EntryStarted(last, *result.started);
}

void VirtualClock::RunUntilStopped() {
  while (player_.PlayerRunning()) Step();
}

}  // namespace tunelo::music
