#include <vector>

#include "music/tone_output.h"

namespace tunelo::music {

OfflineRenderer::OfflineRenderer(unsigned rate) : engine_(rate) {}

TickResult OfflineRenderer::RenderTick() {
  const std::size_t old = samples_.size();
  samples_.resize(old + engine_.SamplesBeforeTick());
  return engine_.RenderToTick(samples_.data() + old);
}

void OfflineRenderer::Wait() {
  // Ticks that only count TicksLeft down from 3 or more change nothing a waiting caller
  // looks at, so they pass within one wait.
  for (;;) {
    const TickResult result = RenderTick();
    if (result.started || !result.on || TicksLeft() <= 1) return;
  }
}

void OfflineRenderer::Finish() {
  while (PlayerRunning()) RenderTick();
  const std::size_t old = samples_.size();
  const std::size_t tail = engine_.SamplesRinging();
  samples_.resize(old + tail);
  engine_.Render(samples_.data() + old, tail);
}

}  // namespace tunelo::music
