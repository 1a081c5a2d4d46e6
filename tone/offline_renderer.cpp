#include <utility>
#include <vector>

#include "tone/tone_output.h"

namespace tunelo::tone {

namespace {
constexpr std::size_t kFileBlock = 1 << 15;  // samples gathered before a write
}

OfflineRenderer::OfflineRenderer(music::Player& player, unsigned rate, WavWriter* file, Voice voice)
    : player_(player), engine_(player, rate, std::move(voice)), file_(file) {
  if (file_) samples_.reserve(2 * kFileBlock);
}

void OfflineRenderer::Flush() {
  file_->Write(samples_);
  samples_.clear();  // keeps the capacity: the block is reused
}

music::TickResult OfflineRenderer::RenderTick() {
  const std::size_t old = samples_.size();
  samples_.resize(old + engine_.SamplesBeforeTick());
  const music::TickResult result = engine_.RenderToTick(samples_.data() + old);
  if (file_ && samples_.size() >= kFileBlock) Flush();
  return result;
}

void OfflineRenderer::Wait() {
  // Ticks that only count TicksLeft down from 3 or more change nothing a waiting caller
  // looks at, so they pass within one wait.
  for (;;) {
    const music::TickResult result = RenderTick();
    if (result.started || !result.on || player_.TicksLeft() <= 1) return;
  }
}

void OfflineRenderer::Finish() {
  while (player_.PlayerRunning()) RenderTick();
  while (const std::size_t tail = engine_.SamplesRinging()) {
    const std::size_t old = samples_.size();
    samples_.resize(old + tail);
    engine_.Render(samples_.data() + old, tail);
  }
  if (file_) Flush();
}

}  // namespace tunelo::tone
