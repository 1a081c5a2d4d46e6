#pragma once
// The real-time output the sound options ask for: the sound card (the device, or the
// silent clock without one), the PC speaker, or both.

#include <memory>
#include <string>

#include "app/sound_options.h"
#include "music/player.h"
#include "tone/tone_output.h"

namespace tunelo::app {

// nullptr when the PC speaker was asked for and cannot sound: *problem says why. use
// and log go to the sound card's device. With both and no sound card, the PC speaker
// alone, and *problem says why there is no sound card.
std::unique_ptr<tone::RealTimeOutput> OpenOutputs(music::Player& player,
                                                  const SoundOptions& options, std::string* problem,
                                                  tone::SoundLog log = {},
                                                  tone::SoundUse use = tone::SoundUse::Playback);

}  // namespace tunelo::app
