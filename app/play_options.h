#pragma once
// The command line of tunelo-play.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sound_options.h"

namespace tunelo::app {

inline constexpr std::string_view kPlayUsage =
    "usage: tunelo-play [--events | -o FILE.wav [--rate HZ] | --midi FILE.mid] [--speaker NAME]\n"
    "                   [--output speaker|sound|speaker,sound|midi|midi,sound] [--midi-to PORT]\n"
    "                   [--speaker-device PATH] [MUSIC ...]\n"
    "       tunelo-play --midi FILE.mid --midi-time exact|score [MUSIC ...]\n"
    "       tunelo-play --from-midi FILE.mid [--drums]\n"
    "       tunelo-play --speaker-check [--speaker-device PATH]\n";

struct PlayOptions {
  enum class Output { Device, Events, File, Midi };
  Output output = Output::Device;
  std::string file;                // with Output::File and Output::Midi; "-": standard output
  unsigned rate = 48000;           // sample rate of the file, in Hz
  std::vector<std::string> music;  // one PlayMusic call each; none: standard input
  SoundOptions sound;              // the speaker model; with Output::Device, where it plays
  // With Output::Midi: every event at its exact time, or on the score's grid.
  enum class MidiTime { Exact, Score };
  MidiTime midi_time = MidiTime::Exact;
  bool drums = false;  // with Action::FromMidi: channel 10 too
};

struct CommandLine {
  enum class Action { Play, Help, Version, Usage, SpeakerCheck, FromMidi };
  Action action = Action::Play;
  PlayOptions options;  // with Action::FromMidi, options.file is the MIDI file read
  std::string error;    // with Action::Usage: what was wrong
};

CommandLine ParseCommandLine(std::span<const std::string_view> args);

std::string PlayHelp();

}  // namespace tunelo::app
