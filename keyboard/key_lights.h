#pragma once
// The piano keys drawn pressed while their notes sound, whether clicked, typed or played
// back: the 32 keys have 32 distinct divisors, so the tone the player sounds names its
// key. Rests and gaps (the silent divisor) light no key.

#include <array>
#include <cstdint>
#include <string_view>

#include "music/player.h"
#include "ui/ui.h"
#include "windows/keys.h"

namespace tunelo::keyboard {

class KeyLights {
 public:
  // player: the one whose sound the keys show; nullptr: no key is ever lit.
  KeyLights(ui::WindowSystem& system, const music::Player* player);

  // Draws the key whose note sounds now pressed and the key drawn so before as usual.
  // Returns whether the player runs, so that a caller looks again soon.
  bool Update();

  // The control of the key drawn pressed, or empty.
  std::string_view Lit() const;

 private:
  ui::WindowSystem& system_;
  const music::Player* player_;
  std::array<std::uint16_t, windows::kPianoKeys.size()> divisors_{};
  int lit_ = -1;
};

}  // namespace tunelo::keyboard
