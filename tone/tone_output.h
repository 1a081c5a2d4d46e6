#pragma once
// The offline renderer: virtual time, in which every wait renders samples instead of sleeping.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_formats/wav_file.h"
#include "music/player.h"
#include "music/virtual_clock.h"
#include "tone/speaker_model.h"
#include "tone/tone_engine.h"

namespace tunelo::tone {

// Virtual time: every wait renders samples instead of sleeping. The samples are kept in
// memory (Samples()), or, given a file, streamed into it as they are made. Not
// thread-safe; the program's thread both queues and renders.
class OfflineRenderer : public music::ToneOutput, private music::TickObserver {
 public:
  explicit OfflineRenderer(music::Player& player, unsigned rate = 48000,
                           file_formats::WavWriter* file = nullptr, Voice voice = {});
  // Renders up to the next tick after which the player's observable state (PlayerBusy,
  // room in the queue, PlayerRunning) may have changed: at least one tick.
  void Wait() override { clock_.Wait(); }
  // Renders until the player has stopped, then until the last step (and the speaker after
  // it) has rung out; with a
  // file, writes what is left to it (the caller commits it).
  void Finish();

  unsigned Rate() const { return engine_.Rate(); }
  std::uint64_t Ticks() const { return engine_.TicksRun(); }
  std::uint64_t SamplesRendered() const { return engine_.SamplesRendered(); }
  // Everything rendered, when rendering into memory.
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  // The samples lag the clock by this many: an entry that starts at clock c is heard from
  // sample c * rate / kTimerClockHz + Latency().
  static constexpr unsigned Latency() { return ToneEngine::kStepLatency; }

 private:
  void TicksRan(unsigned count, const music::TickResult& last) override;
  void Flush();

  ToneEngine engine_;
  music::VirtualClock clock_;
  file_formats::WavWriter* file_;
  std::vector<std::int16_t> samples_;
};

}  // namespace tunelo::tone
