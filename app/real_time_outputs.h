#pragma once
// The real-time output the sound options ask for: the sound card (the device, or the
// silent clock without one), the PC speaker, or both; or MIDI out, alone or beside the card.

#include <memory>
#include <string>

#include "app/sound_options.h"
#include "devices/jack_midi.h"
#include "devices/real_time_output.h"
#include "music/player.h"

namespace tunelo::app {

// nullptr when the PC speaker was asked for and cannot sound: *problem says why. use
// and log go to the sound card's device. With both and no sound card, the PC speaker
// alone, and *problem says why there is no sound card. MIDI out plays through port `out`
// of midi (OpenMidiClient).
std::unique_ptr<devices::RealTimeOutput> OpenOutputs(
    music::Player& player, const SoundOptions& options, std::string* problem,
    devices::SoundLog log = {}, devices::SoundUse use = devices::SoundUse::Playback,
    std::shared_ptr<devices::JackMidiClient> midi = nullptr);

// The program's JACK client, with port `out` for --output midi and port `in` for the
// ports in midi_from; nullptr when neither is asked for, or (with *problem saying why)
// when it cannot be had. keep_connecting: a server that goes away is looked for again.
std::shared_ptr<devices::JackMidiClient> OpenMidiClient(const std::string& program,
                                                        const SoundOptions& options,
                                                        const std::vector<std::string>& midi_from,
                                                        bool keep_connecting, std::string* problem);

}  // namespace tunelo::app
