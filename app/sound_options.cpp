/*
 * Reads the sound options shared by the command lines and words the result for display.
 * TakeSoundOption splits an argument into name and value, then checks the value before storing it,
 * so a wrong one leaves the options as they were. The given flags record that an option came, even
 * with its default value.
 */
#include "app/sound_options.h"

namespace tunelo::app {

namespace {

// Parses "speaker", "sound", "speaker,sound" or "sound,speaker".
bool ParseOutputs(std::string_view list, SoundOptions& o) {
  bool sound = false, speaker = false;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    // A name seen before falls through to the refusal, so "sound,sound" is wrong, as is the empty
    // name in "sound,,speaker".
    if (name == "sound" && !sound) {
      sound = true;
    } else if (name == "speaker" && !speaker) {
      speaker = true;
    } else {
      return false;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    // Without this, the trailing comma of "sound," would end the loop and be accepted.
    if (list.empty()) return false;
  }
  if (!sound && !speaker) return false;
  o.sound = sound;
  o.pc_speaker = speaker;
  return true;
}

}  // namespace

SoundOptionTaken TakeSoundOption(std::span<const std::string_view> args, std::size_t& i,
                                 SoundOptions& options, std::string* error) {
  const std::string_view arg = args[i];
  std::string_view name = arg;
  std::string_view value;
  bool inline_value = false;
  if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    inline_value = true;
  }
  if (name != "--speaker" && name != "--output" && name != "--speaker-device") {
    // Neither i nor *error has changed here, so the caller can try the argument as one of its own.
    return SoundOptionTaken::No;
  }
  // Asks for the flag, not for an empty value: "--speaker=" must not swallow the next argument.
  if (!inline_value) {
    if (i + 1 == args.size()) {
      *error = std::string(name) + " needs a value";
      return SoundOptionTaken::Wrong;
    }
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
      *error = "--output takes speaker, sound or speaker,sound, not '" + std::string(value) + "'";
      return SoundOptionTaken::Wrong;
    }
    options.outputs_given = true;
  } else {
    // An empty path is refused because an empty speaker_device means that no device was named.
    if (value.empty()) {
      *error = "--speaker-device needs a path";
      return SoundOptionTaken::Wrong;
    }
    options.speaker_device = value;
  }
  return SoundOptionTaken::Yes;
}

std::string SoundText(const SoundOptions& options) {
  std::string text = options.pc_speaker ? "PC speaker" : "";
  if (options.pc_speaker && options.sound) text += " and ";
  // The model is named only with the sound card. The PC speaker alone gives "PC speaker (--output,
  // --speaker)".
  if (options.sound) {
    text += "sound card, speaker model " + std::string(tone::NameOf(options.speaker));
  }
  return text + " (--output, --speaker)";
}

}  // namespace tunelo::app
