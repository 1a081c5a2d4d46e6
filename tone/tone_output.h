#pragma once
// The tone outputs the programs pick from. Each drives the player tick from its own clock:
//
//   - the sound device (SDL2's audio): the audio callback renders the square wave and runs
//     the tick, so durations are counted in the samples that are heard;
//   - the silent clock: a thread that runs the tick in real time, for when no device can be
//     opened, so every wait and every duration still holds;
//   - the offline renderer: virtual time, where a wait renders samples instead of sleeping.
//
// Typical use, real time:
//
//   ResetPlayer();                                 // program start: StopPlayer among it
//   std::string problem;
//   auto output = OpenRealTimeOutput(&problem);    // device, or the silent clock
//   ScopedToneOutput attached(*output);            // attach; StopPlayer on the way out
//   PlayMusic(...);
//   output->Drain();                               // until the last entry has sounded
//
// and offline, into a file:
//
//   WavWriter file(path, rate);
//   OfflineRenderer renderer(rate, &file);
//   { ScopedToneOutput attached(renderer); PlayMusic(...); renderer.Finish(); }
//   file.Commit();
//
// A program with a screen opens the output before the screen starts, registers StopPlayer
// as an end-of-program action (so every way out silences the speaker at once), and keeps
// the output alive until after the screen is gone: destroying it closes the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "music/tone_engine.h"

namespace tunelo::music {

// An output that runs in real time: the sound device or the silent clock.
class RealTimeOutput : public ToneOutput {
 public:
  // True for the sound device, false for the silent clock.
  virtual bool Audible() const = 0;
  // Blocks (sleeping in short steps) until the player has stopped and, for the device,
  // until what it played has left the device.
  virtual void Drain() = 0;
  // Sample rate the device gave (0 for the silent clock).
  virtual unsigned Rate() const = 0;
};

// Where the sound library's log messages go while the device is open; an empty one drops
// them, so that nothing is written behind a screen's back.
using SoundLog = std::function<void(std::string_view)>;

// Opens the sound device (SDL2 audio only; SDL_AUDIODRIVER picks the driver), asking for
// 48 kHz mono and about 256 frames a callback and taking the rate the device gives. If
// the sound library cannot start or no device opens, returns the silent clock instead and
// puts the reason into *problem (left empty when the device opened).
//
// While the device is opened and closed, file descriptor 2 is pointed at /dev/null: the
// sound library's own back-ends (ALSA in particular) print straight to standard error.
// Call it before a screen starts; other threads must not rely on standard error meanwhile.
// Once the device is open, ALSA's later messages are dropped through its own error hook.
std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(std::string* problem = nullptr,
                                                   SoundLog log = {});

// The silent clock alone.
std::unique_ptr<RealTimeOutput> OpenSilentClock();

// A mono 16-bit PCM WAV file, written whole or not at all: the data goes to an unnamed
// file in the same folder (O_TMPFILE; where the file system lacks it, a hidden temporary),
// which Commit() names and renames over the path once it is complete. Without a Commit (an
// error, an exception, the process killed) nothing is left and any existing file stays as
// it was. Failures throw RunTimeError 75 ("Path/File access error: PATH: REASON").
class WavWriter {
 public:
  WavWriter(std::string path, unsigned rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  void Write(std::span<const std::int16_t> samples);
  void Commit();

 private:
  [[noreturn]] void Fail(int error);
  std::string path_, folder_, temp_;  // temp_: empty while the file has no name
  unsigned rate_;
  int fd_ = -1;
  std::uint64_t samples_ = 0;
  bool committed_ = false;
};

// WavWriter in one go.
void WriteWav(const std::string& path, std::span<const std::int16_t> samples, unsigned rate);

// Virtual time: every wait renders samples instead of sleeping. The samples are kept in
// memory (Samples()), or, given a file, streamed into it as they are made. Not
// thread-safe; the program's thread both queues and renders.
class OfflineRenderer : public ToneOutput {
 public:
  explicit OfflineRenderer(unsigned rate = 48000, WavWriter* file = nullptr);
  // Renders up to the next tick after which the player's observable state (PlayerBusy,
  // room in the queue, PlayerRunning) may have changed: at least one tick.
  void Wait() override;
  // Renders until the player has stopped, then until the last step has rung out; with a
  // file, writes what is left to it (the caller commits it).
  void Finish();

  unsigned Rate() const { return engine_.Rate(); }
  std::uint64_t Ticks() const { return engine_.TicksRun(); }
  std::uint64_t SamplesRendered() const { return engine_.SamplesRendered(); }
  // Everything rendered, when rendering into memory.
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  // The samples lag the clock by this many: an entry that starts at clock c is heard from
  // sample c * rate / 1,193,180 + Latency().
  static constexpr unsigned Latency() { return ToneEngine::kStepLatency; }

 private:
  TickResult RenderTick();
  void Flush();

  ToneEngine engine_;
  WavWriter* file_;
  std::vector<std::int16_t> samples_;
};

// Attaches an output to the player for a scope. On leaving it (normally or through an
// exception) the player is stopped and the output detached, so the sound stops and the
// player never refers to an output that is gone.
class ScopedToneOutput {
 public:
  explicit ScopedToneOutput(ToneOutput& output) { AttachToneOutput(&output); }
  ~ScopedToneOutput() {
    StopPlayer();
    AttachToneOutput(nullptr);
  }
  ScopedToneOutput(const ScopedToneOutput&) = delete;
  ScopedToneOutput& operator=(const ScopedToneOutput&) = delete;
};

}  // namespace tunelo::music
