#pragma once
// The piano's status line: its state in a few words on one screen row, composed from a small
// state struct so that every layout can be tested without a screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tunelo::keyboard {

enum class LengthMode : std::int16_t;

// What the status line tells of FILE.
enum class FileState {
  Saved,     // the file holds the composition
  Unsaved,   // a save is due or under way
  ReadOnly,  // nothing is ever written
  NotSaved,  // the last save failed
};

struct StatusState {
  LengthMode length{};
  int play_tempo = 0;  // the next playback's
  int keys_tempo = 0;  // the keys': the player's
  int octave_shift = 0;
  bool touch_mode = false;
  bool recording = false;
  std::optional<std::string> file;  // FILE as given, when the piano has one
  FileState file_state = FileState::Saved;
  std::string last_action;  // the last undo or redo, or empty
  bool sound_lost = false;  // the sound went away and has not come back
  std::string midi;         // the MIDI keyboard's connection in a word, or empty
};

// Said in the last action's place while the sound is lost.
inline constexpr std::string_view kSoundLost = "Sound lost: playing silently";

// The line, ui::kScreenColumns code page 437 bytes: the length, the tempo (with the keys'
// while it differs), the octave shift, step or touch, the recorder, the MIDI word, then FILE
// (its front cut to "..." when long) and its state, and at the right the key hints, whose
// place the last action (or the sound lost) takes when both do not fit.
std::string StatusText(const StatusState& state);

}  // namespace tunelo::keyboard
