#pragma once
// What a stream that may run dry is given: the music while the player runs and until its
// last step has rung out, then nothing, so that no silence is ever queued in front of the
// next note. A player started while the feed is dry sounds from the feed's next sample;
// while the music goes on, every tick follows the last by 2048 clocks, as always.
//
// A feed renders ahead of what is heard, in batches; so that the program's thread can queue
// the next note before the music runs dry (a foreground call returns once PlayerBusy
// turns false), a batch also ends just after the tick where it turns false, and the stream
// goes on when the program's thread next waits, or when the server next asks.
//
// Not thread-safe: the stream's own lock guards it.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "music/player.h"
#include "tone/tone_engine.h"

namespace tunelo::devices {

class StreamFeed {
 public:
  // Samples rendered at a time: at most this many of silence follow the music's end.
  static constexpr std::size_t kBlock = 32;

  StreamFeed(music::Player& player, unsigned rate, tone::Voice voice = {})
      : player_(player), engine_(player, rate, std::move(voice)) {}

  // Renders up to `frames` samples into out and returns how many it made: all of them
  // while the music goes on, fewer (down to none) once it has run dry, or just after the
  // tick where PlayerBusy turned false.
  std::size_t Fill(std::int16_t* out, std::size_t frames);

  // The music has run dry: nothing more until the player starts again.
  bool Dry() const { return dry_; }
  // The last Fill ended early, where PlayerBusy turned false.
  bool Yielded() const { return yielded_; }
  unsigned Rate() const { return engine_.Rate(); }
  std::uint64_t SamplesRendered() const { return engine_.SamplesRendered(); }

 private:
  music::Player& player_;
  tone::ToneEngine engine_;
  bool dry_ = true;
  bool yielded_ = false;
};

}  // namespace tunelo::devices
