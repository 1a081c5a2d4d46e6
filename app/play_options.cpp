/*
 * Turns the arguments into one CommandLine in two passes. The first takes the words in order,
 * storing values in PlayOptions and noting in Given which options appeared; the second, Settle,
 * judges the combination, because a conflict can only be seen once every word is known. The Take
 * and Check helpers share one convention: an empty string means success, other text is the reason,
 * which Wrong turns into a Usage result. Helpers that consume a value advance the caller's index,
 * so the loop never sees that value as an argument of its own.
 */
#include "app/play_options.h"

#include <charconv>

#include "tone/step_buffer.h"

namespace tunelo::app {

namespace {

constexpr unsigned kLowestRateHz = 8000;
using tone::kHighestRateHz;

// Builds a fresh line, so nothing parsed before the error reaches the caller.
CommandLine Wrong(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.error = std::move(error);
  return line;
}

// The whole text must be one decimal number: from_chars takes no leading space or plus sign, and
// the end test refuses 48000Hz. A number outside the range is refused only after it was stored in
// rate, so rate means nothing after a false result.
bool ParseRate(std::string_view text, unsigned& rate) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, rate);
  return ec == std::errc() && ptr == end && rate >= kLowestRateHz && rate <= kHighestRateHz;
}

// Which of the options that pick the output were given.
struct Given {
  // Kept apart from PlayOptions because the values cannot show it: --rate 48000 stores just what
  // the default already holds, yet it must still be refused without -o.
  bool events = false, file = false, midi = false, rate = false, check = false;
  bool from_midi = false, drums = false, midi_time = false;
};

// What is wrong with the sound options beside the others (empty: nothing).
std::string CheckSoundOptions(const SoundOptions& sound, const Given& g) {
  if (sound.speaker_given && (g.events || g.midi)) {
    return "--speaker shapes the sound: it goes with -o or with playing, not --events or --midi";
  }
  if (sound.outputs_given && (g.events || g.file || g.midi)) {
    return "--output picks where the music plays: it does not go with -o, --events or --midi";
  }
  // Under --speaker-check the device path is allowed without choosing the speaker as output.
  if (!sound.speaker_device.empty() && !sound.pc_speaker && !g.check) {
    return "--speaker-device goes with --output speaker or --speaker-check";
  }
  return CheckMidiOptions(sound);
}

// --rate HZ or --rate=HZ at args[i]; empty, or what was wrong.
std::string TakeRate(std::span<const std::string_view> args, std::size_t& i, unsigned& rate) {
  std::string_view value;
  if (args[i] == "--rate") {
    // Stepping i moves the caller's loop past the value; at the end of the arguments there is none
    // to read.
    if (++i == args.size()) return "--rate needs a sample rate in Hz";
    value = args[i];
  } else {
    // Skips the 7 characters of --rate=, so --rate=44100 leaves 44100. Nothing after the sign
    // leaves an empty text, which ParseRate refuses.
    value = args[i].substr(7);
  }
  if (ParseRate(value, rate)) return {};
  // The limits come from the constants ParseRate tests, so message and check cannot drift apart.
  return "--rate takes a sample rate of " + std::to_string(kLowestRateHz) + " to " +
         std::to_string(kHighestRateHz) + " Hz, not '" + std::string(value) + "'";
}

// --midi-time exact|score or --midi-time=...; empty, or what was wrong.
std::string TakeMidiTime(std::span<const std::string_view> args, std::size_t& i,
                         PlayOptions::MidiTime& time) {
  std::string_view value;
  if (args[i] == "--midi-time") {
    if (++i == args.size()) return "--midi-time needs exact or score";
    value = args[i];
  } else {
    // Skips the 12 characters of --midi-time=.
    value = args[i].substr(12);
  }
  if (value == "exact" || value == "score") {
    time = value == "exact" ? PlayOptions::MidiTime::Exact : PlayOptions::MidiTime::Score;
    return {};
  }
  return "--midi-time takes exact or score, not '" + std::string(value) + "'";
}

// --from-midi with what goes with it: what was wrong, or nothing.
std::string CheckFromMidi(const PlayOptions& o, const Given& g) {
  // Tested before the early return below, which would otherwise let --drums pass unnoticed.
  if (g.drums && !g.from_midi) return "--drums goes with --from-midi";
  if (!g.from_midi) return {};
  if (g.events || g.file || g.midi || g.rate || g.check || g.midi_time || o.sound.speaker_given ||
      o.sound.outputs_given || !o.sound.speaker_device.empty()) {
    return "--from-midi prints music: it goes alone, or with --drums";
  }
  if (!o.music.empty()) return "--from-midi reads its file: it takes no MUSIC";
  return {};
}

// An option that names a file (-o, --midi) at args[i]; empty, or what was wrong.
std::string TakeFile(std::span<const std::string_view> args, std::size_t& i, std::string& file) {
  // Kept before i moves on, so that the message names the option and not its value.
  const std::string_view option = args[i];
  if (++i == args.size() || args[i].empty()) return std::string(option) + " needs a file name";
  file = args[i];
  return {};
}

// The option at args[i], which is not --, --help or --version; empty, or what was wrong.
std::string TakeOption(std::span<const std::string_view> args, std::size_t& i, PlayOptions& o,
                       Given& g) {
  const std::string_view arg = args[i];
  std::string error;
  if (arg == "--events") {
    g.events = true;
  } else if (arg == "--speaker-check") {
    g.check = true;
  } else if (const auto taken = TakeSoundOption(args, i, o.sound, &error);
             taken != SoundOptionTaken::No) {
    // Reached for every sound option, good or bad; an error left empty lets the parsing go on.
    return error;
  } else if (arg == "-o" || arg == "--midi") {
    // Both options store into o.file, so a second one would silently replace the first name. One
    // of each passes here and is refused in Settle.
    bool& given = arg == "-o" ? g.file : g.midi;
    if (given) return std::string(arg) + " is given twice: one file at a time";
    given = true;
    return TakeFile(args, i, o.file);
  } else if (arg == "--from-midi") {
    if (g.from_midi) return "--from-midi is given twice: one file at a time";
    g.from_midi = true;
    return TakeFile(args, i, o.file);
  } else if (arg == "--drums") {
    g.drums = true;
    o.drums = true;
  } else if (arg == "--midi-time" || arg.starts_with("--midi-time=")) {
    g.midi_time = true;
    return TakeMidiTime(args, i, o.midi_time);
  } else if (arg == "--rate" || arg.starts_with("--rate=")) {
    // Repeating is allowed here, unlike for the file options: --rate 8000 --rate 44100 leaves
    // 44100.
    g.rate = true;
    return TakeRate(args, i, o.rate);
  } else {
    return "unknown option '" + std::string(arg) + "'";
  }
  return {};
}

// The options together: what was wrong, or the line with its output and action set.
CommandLine Settle(CommandLine line, const Given& g) {
  // The order of the checks decides which message wins when several apply: --from-midi with --rate
  // is answered by the --rate line.
  PlayOptions& o = line.options;
  if (int{g.events} + int{g.file} + int{g.midi} > 1) {
    return Wrong("--events, -o and --midi exclude each other");
  }
  if (g.rate && !g.file) return Wrong("--rate goes with -o FILE.wav");
  if (std::string why = CheckFromMidi(o, g); !why.empty()) return Wrong(why);
  // Returns before the output is chosen, so output keeps its default and only the action tells the
  // caller what to do.
  if (g.from_midi) {
    line.action = CommandLine::Action::FromMidi;
    return line;
  }
  if (g.midi_time && !g.midi) return Wrong("--midi-time goes with --midi FILE.mid");
  if (std::string why = CheckSoundOptions(o.sound, g); !why.empty()) return Wrong(why);
  if (g.check) {
    if (g.events || g.file || g.midi || !o.music.empty()) {
      return Wrong("--speaker-check goes alone, or with --speaker-device");
    }
    line.action = CommandLine::Action::SpeakerCheck;
  }
  // At most one of these three holds after the first check, so their order does not matter; with
  // none the output stays Device.
  if (g.events) o.output = PlayOptions::Output::Events;
  if (g.file) o.output = PlayOptions::Output::File;
  if (g.midi) o.output = PlayOptions::Output::Midi;
  return line;
}

}  // namespace

// The arguments must come without the program's name, which would otherwise be taken as the first
// MUSIC.
CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine line;
  Given given;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone - and an empty argument are MUSIC too, as is everything after --: in "-- --events"
    // the second word is music.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      line.options.music.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      // Returns without Settle, so later words are not read and conflicts among earlier ones are
      // not reported. A wrong option before it still wins, as the loop has then already ended.
      line.action = arg == "--version" ? CommandLine::Action::Version : CommandLine::Action::Help;
      return line;
    } else if (std::string error = TakeOption(args, i, line.options, given); !error.empty()) {
      return Wrong(std::move(error));
    }
  }
  return Settle(std::move(line), given);
}

// The usage lines and the sound options' help are spliced in from their constants. The default
// rate is written out here and must follow PlayOptions::rate.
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
         "                 output) at the music's tempo, 960 ticks a quarter note;\n"
         "                 N n is MIDI note n + 35, C of octave 2 middle C (60)\n"
         "  --midi-time exact|score\n"
         "                 exact (the default): each note where it sounds, the tempo\n"
         "                 the quarter note as played (T200: 195.29 bpm); score: T as\n"
         "                 bpm (T200: 200) and every length on the score's grid\n"
         "  --from-midi FILE.mid\n"
         "                 print the music string of the file's melody (-: standard\n"
         "                 input): a tempo command, then the music, a composition for\n"
         "                 tunelo; where notes overlap the highest wins\n"
         "  --drums        with --from-midi: take in channel 10 (drums) too\n"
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
         "wrong command line, 255 for a malformed music string, 128+N after signal N.\n"
         "\n"
         "The music language, every command, the files and examples: man tunelo-play\n";
}

}  // namespace tunelo::app
