/*
 * Turns command-line words into SoundOptions, one option per call, and describes the result in
 * words. The caller walks its arguments with TakeSoundOption, which answers No and changes nothing
 * for a name it does not know, so the caller can try its own options. CheckMidiOptions belongs
 * after the last argument, because --midi-to may come before --output.
 */
#include "app/sound_options.h"

namespace tunelo::app {

namespace {

// Parses "speaker", "sound", "midi", or two of them: "speaker,sound" or "midi,sound" (in
// either order).
bool ParseOutputs(std::string_view list, SoundOptions& o) {
  bool sound = false, speaker = false, midi = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    // A repeated name fails its test and falls through to the refusal: "sound,sound" is wrong.
    if (name == "sound" && !sound) {
      sound = true;
    } else if (name == "speaker" && !speaker) {
      speaker = true;
    } else if (name == "midi" && !midi) {
      midi = true;
    } else {
      return false;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    // Without this, "sound," would end the loop and pass as "sound".
    if (list.empty()) return false;
  }
  // An empty list skips the loop and is refused here.
  if ((!sound && !speaker && !midi) || (speaker && midi)) return false;
  // Written only once the whole list has passed, and all three together, so a later --output
  // replaces an earlier one.
  o.sound = sound;
  o.pc_speaker = speaker;
  o.midi = midi;
  return true;
}

}  // namespace

SoundOptionTaken TakeSoundOption(std::span<const std::string_view> args, std::size_t& i,
                                 SoundOptions& options, std::string* error) {
  const std::string_view arg = args[i];
  std::string_view name = arg;
  std::string_view value;
  // Tells "--midi-to=", an empty value refused below, from "--midi-to", whose value is the next
  // argument.
  bool inline_value = false;
  if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    inline_value = true;
  }
  if (name != "--speaker" && name != "--output" && name != "--speaker-device" &&
      name != "--midi-to") {
    return SoundOptionTaken::No;
  }
  if (!inline_value) {
    if (i + 1 == args.size()) {
      *error = std::string(name) + " needs a value";
      return SoundOptionTaken::Wrong;
    }
    // Leaves i on the value; the caller's own step then reaches the next option.
    value = args[++i];
  }
  if (name == "--speaker") {
    const auto speaker = tone::SpeakerNamed(value);
    if (!speaker) {
      *error = "--speaker takes " + std::string(tone::kSpeakerNames) + ", not '" +
               std::string(value) + "'";
      return SoundOptionTaken::Wrong;
    }
    options.speaker = *speaker;
    options.speaker_given = true;
  } else if (name == "--output") {
    if (!ParseOutputs(value, options)) {
      *error = "--output takes speaker, sound, speaker,sound, midi or midi,sound, not '" +
               std::string(value) + "'";
      return SoundOptionTaken::Wrong;
    }
    options.outputs_given = true;
  } else if (name == "--midi-to") {
    if (value.empty()) {
      *error = "--midi-to needs a port (jack_lsp lists them)";
      return SoundOptionTaken::Wrong;
    }
    // Repeats add up here, while for the other options the last one wins.
    options.midi_to.emplace_back(value);
  } else {
    if (value.empty()) {
      *error = "--speaker-device needs a path";
      return SoundOptionTaken::Wrong;
    }
    options.speaker_device = value;
  }
  return SoundOptionTaken::Yes;
}

std::string CheckMidiOptions(const SoundOptions& options) {
  if (!options.midi_to.empty() && !options.midi) return "--midi-to goes with --output midi";
  return {};
}

std::string SoundText(const SoundOptions& options) {
  std::string text = options.pc_speaker ? "PC speaker" : options.midi ? "MIDI port out" : "";
  // MIDI alone leaves out the speaker model.
  if (options.midi && !options.sound) return text + " (--output, --midi-to)";
  if ((options.pc_speaker || options.midi) && options.sound) text += " and ";
  if (options.sound) {
    text += "sound card, speaker model " + std::string(tone::NameOf(options.speaker));
  }
  return text + " (--output, --speaker)";
}

}  // namespace tunelo::app
