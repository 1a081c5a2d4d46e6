#pragma once
// The real-time output the sound options ask for: the sound card (the device, or the
// silent clock without one), the PC speaker, or both.

#include <memory>
#include <string>

#include "app/sound_options.h"
#include "devices/real_time_output.h"
#include "music/player.h"

namespace tunelo::app {

// nullptr when the PC speaker was asked for and cannot sound: *problem says why. use
// and log go to the sound card's device. With both and no sound card, the PC speaker
// alone, and *problem says why there is no sound card.
std::unique_ptr<devices::RealTimeOutput> OpenOutputs(
    music::Player& player, const SoundOptions& options, std::string* problem,
    devices::SoundLog log = {}, devices::SoundUse use = devices::SoundUse::Playback);

}  // namespace tunelo::app
