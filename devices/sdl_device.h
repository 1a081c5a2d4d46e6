#pragma once
// The sound device through SDL2's audio (SDL_AUDIODRIVER picks the driver): what
// OpenRealTimeOutput gives where the PulseAudio stream of our own is not the one to use.

#include <memory>
#include <string>

#include "devices/real_time_output.h"

namespace tunelo::devices {

std::unique_ptr<RealTimeOutput> OpenSdlDevice(music::Player& player, std::string* problem,
                                              SoundLog log, SoundUse use, tone::Voice voice = {});

}  // namespace tunelo::devices
