#pragma once
// The tone outputs the programs pick from. Each drives the player tick from its own clock:
//
//   - the sound device (a PulseAudio stream of our own where a server answers, else SDL2's
//     audio): what asks for samples renders the square wave and runs the tick, so
//     durations are counted in the samples that are heard;
//   - the silent clock: a thread that runs the tick in real time, for when no device can be
//     opened, so every wait and every duration still holds;
//   - the offline renderer: virtual time, where a wait renders samples instead of sleeping.
//
// Typical use, real time:
//
//   music::Player player;                               // initial settings, speaker off
//   std::string problem;
//   auto output = OpenRealTimeOutput(player, &problem);  // device, or the silent clock
//   music::ScopedToneOutput attached(player, *output);   // StopPlayer on the way out
//   PlayMusic(player, ...);
//   output->WaitUntilSilent();                           // the last entry has sounded
//
// and offline, into a file:
//
//   WavWriter file(path, rate);
//   OfflineRenderer renderer(player, rate, &file);
//   { music::ScopedToneOutput attached(player, renderer); PlayMusic(player, ...);
//     renderer.Finish(); }
//   file.Commit();
//
// A program with a screen makes the output (SoundUse::Interactive: nothing opens before the
// first note), registers StopPlayer as an end-of-program action (so every way out
// silences the speaker at once), and keeps the output alive until after the screen is
// gone: destroying it closes the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "music/virtual_clock.h"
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
};

// How a program uses the sound device.
enum class SoundUse {
  // Notes played by hand: nothing waits for the device before the first note; it holds
  // no silence in front of a note started from idle (the PulseAudio stream runs dry, SDL's
  // device closes once the music has been heard), so that such a note is heard within a
  // callback plus the device's minimum.
  Interactive,
  // A tune played through: the device opens at once and holds a large buffer (few
  // wake-ups); the first note still sounds from the first callback.
  Playback,
};

// Where the sound library's log messages go while the device is open; an empty one drops
// them, so that nothing is written behind a screen's back.
using SoundLog = std::function<void(std::string_view)>;

// Opens the sound device, asking for 48 kHz mono: where SDL_AUDIODRIVER is unset or names
// pulseaudio and a PulseAudio server answers, a stream of our own on it; otherwise SDL2's
// audio (SDL_AUDIODRIVER picks the driver), taking the rate the device gives. For
// Playback: if no device opens, returns an output on the silent clock instead and puts
// the reason into *problem (left empty when the device opened). For Interactive nothing is opened
// yet: the first StartPlayer opens the device, and if that fails the music goes on the
// silent clock from then on, Audible() turns false and Problem() says why.
//
// While the device is opened and closed on the program's thread, file descriptor 2 is
// pointed at /dev/null: the sound library's own back-ends (ALSA in particular) print
// straight to standard error; other threads must not rely on standard error meanwhile.
// Once the device is open, ALSA's later messages are dropped through its own error hook.
// SDL installs no signal handlers: the programs own their signals.
//
// A device that stops pulling samples for about 200 ms while music plays (a stalled sound
// server) hands the timing to the silent clock: the music goes on in silence, every wait
// ends when it would have, and the sound comes back once the device pulls again (the
// PulseAudio stream: at once; SDL's device: at the next note after that).
std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(music::Player& player,
                                                   std::string* problem = nullptr,
                                                   SoundLog log = {},
                                                   SoundUse use = SoundUse::Playback);

// The silent clock alone.
std::unique_ptr<RealTimeOutput> OpenSilentClock(music::Player& player);

// Virtual time: every wait renders samples instead of sleeping. The samples are kept in
// memory (Samples()), or, given a file, streamed into it as they are made. Not
// thread-safe; the program's thread both queues and renders.
class OfflineRenderer : public music::ToneOutput, private music::TickObserver {
 public:
  explicit OfflineRenderer(music::Player& player, unsigned rate = 48000, WavWriter* file = nullptr);
  // Renders up to the next tick after which the player's observable state (PlayerBusy,
  // room in the queue, PlayerRunning) may have changed: at least one tick.
  void Wait() override { clock_.Wait(); }
  // Renders until the player has stopped, then until the last step has rung out; with a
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
