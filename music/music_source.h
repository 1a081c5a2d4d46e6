#pragma once
// Where the music of a string stands in it: the characters that make each command (a note's
// letter or number, sign, length and dots; a rest; a setting), the settings that the text
// before a place leaves, and the command that sounds now (Player::SoundingSpan).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "music/music.h"

namespace tunelo::music {

// Characters [begin, end) of a text; blanks after the command are left out.
struct SourceSpan {
  std::uint32_t begin = 0, end = 0;
  bool Empty() const { return end <= begin; }
  bool Contains(std::size_t index) const { return index >= begin && index < end; }
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

enum class CommandKind : std::uint8_t { Note, Rest, Setting };

struct Command {
  SourceSpan span;
  CommandKind kind = CommandKind::Setting;
  friend bool operator==(const Command&, const Command&) = default;
};

// Told each command of a text once it has been read and done, in text order.
class CommandWatcher {
 public:
  virtual ~CommandWatcher() = default;
  virtual void Read(const Command& command) = 0;
};

// PlayMusic, telling WATCHER every command it reads (see music.h for COLUMN).
bool PlayMusic(Player& player, std::string_view text, std::size_t& column, CommandWatcher* watcher);

// The commands of a text, found by a dry run in virtual time from the initial settings, as
// at load. A text that is not music has its commands up to the error, and error_column set
// (1-based, as PlayMusic reports it).
struct CommandsOfText {
  std::vector<Command> commands;
  std::size_t error_column = 0;  // 0: the text is music
};
CommandsOfText CommandsOf(std::string_view text);

// The settings that playing TEXT up to POSITION (the index where a command begins) leaves, from
// the initial settings, as tunelo-play reaches them: octave, length, tempo, articulation and
// mode. Nothing when the text before POSITION is not music.
std::optional<MusicSettings> SettingsBefore(std::string_view text, std::size_t position);

// The index where the command that holds or follows INDEX begins, for playing from a cursor:
// the command whose span holds it, else the next one; the text's length after the last.
std::size_t CommandStartAt(const std::vector<Command>& commands, std::size_t index,
                           std::size_t text_length);

}  // namespace tunelo::music
