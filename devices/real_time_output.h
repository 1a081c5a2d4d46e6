#pragma once
// The real-time outputs the programs pick from, each driving the player tick from its own
// clock; how to use them and how the device opens: docs/tone_outputs.md.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "music/player.h"
#include "tone/tone_engine.h"

namespace tunelo::devices {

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
                                                   tone::Voice voice = {});

// The silent clock alone.
std::unique_ptr<RealTimeOutput> OpenSilentClock(music::Player& player);

}  // namespace tunelo::devices
