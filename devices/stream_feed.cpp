/*
 * Renders the music block by block into the caller's buffer, carrying dryness over to the next
 * call.
 */
#include "devices/stream_feed.h"

#include <algorithm>

namespace tunelo::devices {

std::size_t StreamFeed::Fill(std::int16_t* out, std::size_t frames) {
  yielded_ = false;
  if (dry_) {
    if (!player_.PlayerRunning()) return 0;
    engine_.StartAtNextSample();
    dry_ = false;
  }
  std::size_t made = 0;
  while (made < frames) {
    const bool busy = player_.PlayerBusy();
    const std::uint32_t mark = player_.NotBusyTicks();
    // 100 frames go as 32, 32, 32 and 4.
    const std::size_t n = std::min(kBlock, frames - made);
    engine_.Render(out + made, n);
    made += n;
    if (!player_.PlayerRunning() && !engine_.Sounding()) {
      dry_ = true;
      break;
    }
    // Only a block that began busy can yield, so music already past that turn isn't cut short
    // again.
    if (busy && player_.NotBusyTicks() != mark) {
      yielded_ = true;
      break;
    }
  }
  return made;
}

}  // namespace tunelo::devices
