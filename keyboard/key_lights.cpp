/*
 * Finds the piano key whose divisor equals the one the player sounds and draws it pressed. The
 * constructor works out the divisors once from the keys' note strings; each Update() compares them
 * with the player's and redraws only when the key has changed.
 */
#include "keyboard/key_lights.h"

#include "music/note_timing.h"

namespace tunelo::keyboard {

namespace {

constexpr std::string_view kWindow = "M1";

// The divisor a key's note string sounds: "o", the octave, the letter, and '#' or '-' for
// a black key.
std::uint16_t DivisorOf(std::string_view note) {
  // "o3c#" has its sign at index 3; "o3c" ends before it and gets '\0'.
  const char sign = note.size() > 3 ? note[3] : '\0';
  return music::NoteDivisor(music::PitchOf(note[2], sign, note[1] - '0'));
}

}  // namespace

KeyLights::KeyLights(ui::WindowSystem& system, const music::Player* player)
    : system_(system), player_(player) {
  for (std::size_t i = 0; i < divisors_.size(); ++i) {
    divisors_[i] = DivisorOf(windows::kPianoKeys[i].note);
  }
}

bool KeyLights::Update() {
  if (!player_ || !system_.IsLoaded(kWindow)) return false;
  const std::uint16_t divisor = player_->SoundingDivisor();
  int key = -1;
  // A silent divisor of 0 skips the search, so key stays -1 and the key lit before is released.
  for (std::size_t i = 0; i < divisors_.size() && divisor != 0; ++i) {
    if (divisors_[i] == divisor) key = static_cast<int>(i);
  }
  if (key != lit_) {
    if (lit_ >= 0) system_.SetPressed(kWindow, Lit(), false);
    lit_ = key;
    if (lit_ >= 0) system_.SetPressed(kWindow, Lit(), true);
  }
  return player_->PlayerRunning();
}

std::string_view KeyLights::Lit() const {
  return lit_ < 0 ? std::string_view()
                  : windows::kPianoKeys[static_cast<std::size_t>(lit_)].control;
}

}  // namespace tunelo::keyboard
