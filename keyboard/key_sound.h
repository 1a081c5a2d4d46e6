#pragma once
// What the piano asks of the sound beyond its music strings: whether a key's note still
// sounds (step mode's dropped repeats), and touch mode's cut and held notes. The program
// binds it to the player; tests log the calls.

#include "music/player.h"

namespace tunelo::keyboard {

class KeySound {
 public:
  virtual ~KeySound() = default;
  // A note or its gap is still queued or sounding.
  virtual bool Sounding() const = 0;
  // What sounds ends now and what is queued is dropped.
  virtual void Cut() = 0;
  // The next note played sounds until the next Cut.
  virtual void HoldNext() = 0;
};

class PlayerSound final : public KeySound {
 public:
  explicit PlayerSound(music::Player& player) : player_(player) {}
  bool Sounding() const override { return player_.PlayerRunning(); }
  void Cut() override { player_.CutSound(); }
  void HoldNext() override { player_.HoldNextNote(); }

 private:
  music::Player& player_;
};

}  // namespace tunelo::keyboard
