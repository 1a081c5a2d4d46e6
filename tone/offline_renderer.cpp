#include <vector>

#include "music/tone_output.h"

namespace tunelo::music {

namespace {
constexpr std::size_t kFileBlock = 1 << 15;  // samples gathered before a write
}

OfflineRenderer::OfflineRenderer(unsigned rate, WavWriter* file) : engine_(rate), file_(file) {
  if (file_) samples_.reserve(2 * kFileBlock);
}

void OfflineRenderer::Flush() {
  file_->Write(samples_);
  samples_.clear();  // keeps the capacity: the block is reused
}

TickResult OfflineRenderer::RenderTick() {
  const std::size_t old = samples_.size();
  samples_.resize(old + engine_.SamplesBeforeTick());
  const TickResult result = engine_.RenderToTick(samples_.data() + old);
  if (file_ && samples_.size() >= kFileBlock) Flush();
  return result;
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
  if (file_) Flush();
}

}  // namespace tunelo::music
