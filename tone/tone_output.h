#pragma once
// The tone outputs the programs pick from, each driving the player tick from its own
// clock; how to use them and how the device opens: docs/tone_outputs.md.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "music/virtual_clock.h"
#include "tone/speaker_model.h"
#include "tone/tone_engine.h"
#include "tone/wav_file.h"

namespace tunelo::tone {

// An output that runs in real time: the sound device or the silent clock.
class RealTimeOutput : public music::ToneOutput {
 public:
  // True for the sound device, false for the silent clock.
  virtual bool Audible() const = 0;
  // Blocks (sleeping in short steps) until the player has stopped and, for the device,
  // until what it played has left the device.
  virtual void WaitUntilSilent() = 0;
  // Sample rate the device gave (0 for the silent clock, or before the device opened).
  virtual unsigned Rate() const = 0;
  // Why the music is silent, once Audible() is false (empty when not known).
  virtual std::string Problem() const { return {}; }
  // The sound went away while music played (the server died, say), at some time since
  // the output was made; the music went on silently.
  virtual bool SoundLost() const { return false; }
  // The sound went away and has not come back yet (a sound server down): the music goes on
  // silently, and the next note tries the device again.
  virtual bool SoundLostNow() const { return false; }
  // The program is ready for the device to be made ready in the background (the piano,
  // once its first screen is up): an output that opens at the first note starts loading
  // the sound library and connecting now, so that the first note finds that done. Without
  // it the first note does it all. Once is enough; a later call does nothing.
  virtual void Prepare() {}
};

// How a program uses the sound device.
enum class SoundUse {
  // Notes played by hand: nothing opens before the first note, and no silence is held
  // in front of a note started from idle.
  Interactive,
  // A tune played through: the device opens at once and holds a large buffer (few
  // wake-ups); the first note still sounds from the first callback.
  Playback,
};

// Where the sound library's log messages go while the device is open; an empty one drops
// them, so that nothing is written behind a screen's back.
using SoundLog = std::function<void(std::string_view)>;

// Opens the sound device (a PulseAudio stream of our own, else SDL2's audio), or for
// Playback the silent clock when none opens, with the reason in *problem. A device that
// stalls hands the timing to the silent clock. The music sounds through `voice`.
std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(music::Player& player,
                                                   std::string* problem = nullptr,
                                                   SoundLog log = {},
                                                   SoundUse use = SoundUse::Playback,
                                                   Voice voice = {});

// The silent clock alone.
std::unique_ptr<RealTimeOutput> OpenSilentClock(music::Player& player);

// Virtual time: every wait renders samples instead of sleeping. The samples are kept in
// memory (Samples()), or, given a file, streamed into it as they are made. Not
// thread-safe; the program's thread both queues and renders.
class OfflineRenderer : public music::ToneOutput, private music::TickObserver {
 public:
  explicit OfflineRenderer(music::Player& player, unsigned rate = 48000, WavWriter* file = nullptr,
                           Voice voice = {});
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
  WavWriter* file_;
  std::vector<std::int16_t> samples_;
};

}  // namespace tunelo::tone
