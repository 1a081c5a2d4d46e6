/*
 * Renders the player's music in virtual time: the clock reports the ticks it ran, the engine
 * renders the samples up to each, and samples_ gathers them for the file in blocks or, without a
 * file, keeps them all.
 */
#include <utility>
#include <vector>

#include "tone/tone_output.h"

namespace tunelo::tone {

namespace {
constexpr std::size_t kFileBlock = 1 << 15;  // samples gathered before a write
}

OfflineRenderer::OfflineRenderer(music::Player& player, unsigned rate,
                                 file_formats::WavWriter* file, Voice voice)
    : engine_(player, rate, std::move(voice)), clock_(player, this), file_(file) {
  if (file_) samples_.reserve(2 * kFileBlock);
}

void OfflineRenderer::Flush() {
  file_->Write(samples_);
  samples_.clear();  // keeps the capacity: the block is reused
}

void OfflineRenderer::TicksRan(unsigned count, const music::TickResult& last) {
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t old = samples_.size();
    samples_.resize(old + engine_.SamplesBeforeTick());
    // Only the batch's final tick has a result: with count 3, ticks 0 and 1 render without one.
    if (i + 1 < count) {
      engine_.RenderToTick(samples_.data() + old);
    } else {
      engine_.RenderToTick(samples_.data() + old, last);
    }
    if (file_ && samples_.size() >= kFileBlock) Flush();
  }
}

void OfflineRenderer::Finish() {
  clock_.RunUntilStopped();
  // Sound still ringing after the player stops is rendered until the engine reports 0 samples.
  while (const std::size_t tail = engine_.SamplesRinging()) {
    const std::size_t old = samples_.size();
    samples_.resize(old + tail);
    engine_.Render(samples_.data() + old, tail);
  }
  // Writes the remainder that never filled a block.
  if (file_) Flush();
}

}  // namespace tunelo::tone
