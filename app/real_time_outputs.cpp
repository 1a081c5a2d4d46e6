/*
 * Chooses and opens the one output a run plays through, from the sound options and an optional
 * JACK client. Where a card is wanted beside MIDI or the PC speaker, the pair is tried first, and
 * if it is not audible it is replaced by the partner alone. OpenMidiClient has to run first, since
 * its client is handed to OpenOutputs.
 */
#include "app/real_time_outputs.h"

#include <utility>

#include "devices/pc_speaker.h"

namespace tunelo::app {

std::unique_ptr<devices::RealTimeOutput> OpenOutputs(
    music::Player& player, const SoundOptions& options, std::string* problem, devices::SoundLog log,
    devices::SoundUse use, std::shared_ptr<devices::JackMidiClient> midi) {
  // Tested first, so MIDI takes precedence over the PC speaker. Without a client the choice falls
  // through to the outputs below.
  if (options.midi && midi) {
    if (problem) problem->clear();
    if (!options.sound) return devices::OpenJackMidiOut(player, std::move(midi));
    std::string sound_problem;
    // The client is passed without a move because the fallback below still needs it.
    auto both = devices::OpenJackMidiBeside(player, midi, [&](tone::ToneTap tap) {
      return devices::OpenRealTimeOutput(player, &sound_problem, std::move(log), use,
                                         tone::Voice(options.speaker, std::move(tap)));
    });
    // No sound card (known at once for a playback): MIDI alone, with the clock; *problem
    // says why. The piano's card opens at its first note.
    if (use == devices::SoundUse::Interactive || both->Audible()) return both;
    // The pair is destroyed before its replacement opens, so the two never exist at once.
    both.reset();
    if (problem) *problem = "no sound device (" + sound_problem + ")";
    return devices::OpenJackMidiOut(player, std::move(midi));
  }
  if (options.pc_speaker && options.sound) {
    std::string sound_problem;
    auto both = devices::OpenPcSpeakerBeside(
        player, options.speaker_device,
        [&](tone::ToneTap tap) {
          return devices::OpenRealTimeOutput(player, &sound_problem, std::move(log), use,
                                             tone::Voice(options.speaker, std::move(tap)));
        },
        problem);
    // A null pair goes straight back, with no second attempt at the speaker.
    if (!both || both->Audible()) return both;
    // No sound card: the speaker alone, with the clock; *problem says why.
    both.reset();
    auto speaker = devices::OpenPcSpeaker(player, options.speaker_device, problem);
    // Written only if the speaker opened; otherwise *problem is left to OpenPcSpeaker.
    if (speaker && problem) *problem = "no sound device (" + sound_problem + ")";
    return speaker;
  }
  if (options.pc_speaker) return devices::OpenPcSpeaker(player, options.speaker_device, problem);
  return devices::OpenRealTimeOutput(player, problem, std::move(log), use, options.speaker);
}

std::shared_ptr<devices::JackMidiClient> OpenMidiClient(const std::string& program,
                                                        const SoundOptions& options,
                                                        const std::vector<std::string>& midi_from,
                                                        bool keep_connecting,
                                                        std::string* problem) {
  // Here nullptr is no failure and *problem stays untouched, so a caller must check whether MIDI
  // was asked for.
  if (!options.midi && midi_from.empty()) return nullptr;
  devices::MidiPorts ports;
  ports.client = program;
  ports.out = options.midi;
  ports.out_to = options.midi_to;
  ports.in_from = midi_from;
  return devices::JackMidiClient::Open(ports, keep_connecting, problem);
}

}  // namespace tunelo::app
