/*
 * Merges two kinds of event, wave edges and player ticks, in clock order into one step buffer.
 * Each pass takes the earlier event until the next one lies past the samples wanted, then the
 * buffer hands those samples out. The tick clock moves on only in PassTick, whoever runs the
 * player.
 */
#include "tone/tone_engine.h"

#include <algorithm>

namespace tunelo::tone {

using music::kClocksPerTick;
using music::TickResult;

ToneEngine::ToneEngine(music::Player& player, unsigned rate) : player_(player), buffer_(rate) {}

std::uint64_t ToneEngine::PassTick() {
  const std::uint64_t clock = next_tick_;
  next_tick_ += kClocksPerTick;
  ++ticks_;
  return clock;
}

void ToneEngine::TakeUp(const TickResult& result, std::uint64_t clock) {
  wave_.SetDivisor(buffer_, result.on ? result.divisor : 0, clock);
}

TickResult ToneEngine::Tick() {
  const std::uint64_t clock = PassTick();
  const TickResult result = player_.Tick();
  TakeUp(result, clock);
  return result;
}

void ToneEngine::Render(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t n = std::min<std::size_t>(frames, StepBuffer::kMaxFrame);
    const std::uint64_t end = buffer_.SamplesMade() + n;
    for (;;) {
      const std::uint64_t clock = NextEventClock();
      // An event in a later sample stays pending, so the next frame or call picks it up.
      if (buffer_.SampleAt(clock) >= end) break;
      // When an edge and a tick share a clock, the edge comes first, under the divisor it was
      // timed with.
      if (wave_.Sounding() && clock == wave_.NextEdge()) wave_.Edge(buffer_);
      if (clock == next_tick_) Tick();
    }
    buffer_.EndFrame(out, n);
    out += n;
    frames -= n;
  }
}

void ToneEngine::StartAtNextSample() {
  if (wave_.Sounding()) return;
  // Sample n lies at clock n * kTimerClockHz / rate; rounded down, the clock still falls
  // into sample n, after every step made so far.
  const std::uint64_t clock = buffer_.SamplesMade() * music::kTimerClockHz / buffer_.Rate();
  if (clock < next_tick_) next_tick_ = clock;
}

void ToneEngine::RenderToTick(std::int16_t* out) {
  // One tick is far less than a frame at every rate allowed.
  for (;;) {
    const std::uint64_t clock = NextEventClock();
    if (wave_.Sounding() && clock == wave_.NextEdge()) wave_.Edge(buffer_);
    if (clock == next_tick_) {
      // Stops short of the tick's own sample, which the step made by TakeUp may still change.
      buffer_.EndFrame(out, buffer_.SampleAt(clock) - buffer_.SamplesMade());
      PassTick();
      return;
    }
  }
}

void ToneEngine::RenderToTick(std::int16_t* out, const TickResult& result) {
  // Read before rendering, because PassTick moves next_tick_ on and the result belongs to the tick
  // just passed.
  const std::uint64_t clock = next_tick_;
  RenderToTick(out);
  TakeUp(result, clock);
}

}  // namespace tunelo::tone
