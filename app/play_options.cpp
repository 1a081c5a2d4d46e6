#include "app/play_options.h"

#include <charconv>

#include "tone/step_buffer.h"

namespace tunelo::app {

namespace {

constexpr unsigned kLowestRateHz = 8000;
using tone::kHighestRateHz;

CommandLine Wrong(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.error = std::move(error);
  return line;
}

bool ParseRate(std::string_view text, unsigned& rate) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, rate);
  return ec == std::errc() && ptr == end && rate >= kLowestRateHz && rate <= kHighestRateHz;
}

// What is wrong with the sound options beside the others (empty: nothing).
std::string CheckSoundOptions(const SoundOptions& sound, bool events, bool file, bool midi,
                              bool check) {
  if (sound.speaker_given && (events || midi)) {
    return "--speaker shapes the sound: it goes with -o or with playing, not --events or --midi";
  }
  if (sound.outputs_given && (events || file || midi)) {
    return "--output picks where the music plays: it does not go with -o, --events or --midi";
  }
  if (!sound.speaker_device.empty() && !sound.pc_speaker && !check) {
    return "--speaker-device goes with --output speaker or --speaker-check";
  }
  return {};
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  PlayOptions& o = line.options;
  bool events = false, file = false, midi = false, rate = false, options_end = false;
  bool check = false;
  std::string error;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      o.music.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    } else if (arg == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    } else if (arg == "--events") {
      events = true;
    } else if (arg == "--speaker-check") {
      check = true;
    } else if (const auto taken = TakeSoundOption(args, i, o.sound, &error);
               taken != SoundOptionTaken::No) {
      if (taken == SoundOptionTaken::Wrong) return Wrong(error);
    } else if (arg == "-o") {
      if (++i == args.size() || args[i].empty()) return Wrong("-o needs a file name");
      o.file = args[i];
      file = true;
    } else if (arg == "--midi") {
      if (++i == args.size() || args[i].empty()) return Wrong("--midi needs a file name");
      o.file = args[i];
      midi = true;
    } else if (arg == "--rate" || arg.starts_with("--rate=")) {
      std::string_view value;
      if (arg == "--rate") {
        if (++i == args.size()) return Wrong("--rate needs a sample rate in Hz");
        value = args[i];
      } else {
        value = arg.substr(7);
      }
      if (!ParseRate(value, o.rate)) {
        return Wrong("--rate takes a sample rate of " + std::to_string(kLowestRateHz) + " to " +
                     std::to_string(kHighestRateHz) + " Hz, not '" + std::string(value) + "'");
      }
      rate = true;
    } else {
      return Wrong("unknown option '" + std::string(arg) + "'");
    }
  }
  if (int{events} + int{file} + int{midi} > 1) {
    return Wrong("--events, -o and --midi exclude each other");
  }
  if (rate && !file) return Wrong("--rate goes with -o FILE.wav");
  if (const std::string why = CheckSoundOptions(o.sound, events, file, midi, check); !why.empty()) {
    return Wrong(why);
  }
  if (check) {
    if (events || file || midi || !o.music.empty()) {
      return Wrong("--speaker-check goes alone, or with --speaker-device");
    }
    line.action = CommandLine::Action::SpeakerCheck;
  }
  if (events) o.output = PlayOptions::Output::Events;
  if (file) o.output = PlayOptions::Output::File;
  if (midi) o.output = PlayOptions::Output::Midi;
  return line;
}

std::string PlayHelp() {
  return std::string(kPlayUsage) +
         "\n"
         "Plays music strings on Tunelo's square-wave player. Each MUSIC argument is one\n"
         "call of the player, in order, and the settings (octave, length, tempo,\n"
         "articulation, mode) carry over from one to the next. Without MUSIC arguments\n"
         "each line of standard input is one call.\n"
         "\n"
         "  --events       sound nothing and wait for nothing; print every note-queue\n"
         "                 entry in queue order as KIND TICKS DIVISOR\n"
         "  -o FILE.wav    render offline to a mono 16-bit WAV file (-: standard output)\n"
         "  --rate HZ      sample rate of FILE.wav (default 48000)\n"
         "  --midi FILE.mid\n"
         "                 write a Standard MIDI File instead of sounding (-: standard\n"
         "                 output); N n is MIDI note n + 35, C of octave 2 middle C\n"
         "  --speaker-check\n"
         "                 say whether the PC speaker can sound, and if not, why\n" +
         std::string(kSoundOptionsHelp) +
         "  --help         show this help\n"
         "  --version      show the version\n"
         "\n"
         "A file is written whole or not at all; a device, FIFO or socket is written\n"
         "directly.\n"
         "\n"
         "Exit status: 0 when all played, 1 for a file, input or output error, 2 for a\n"
         "wrong command line, 255 for a malformed music string, 128+N after signal N.\n";
}

}  // namespace tunelo::app
