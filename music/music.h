#pragma once
// The music player's front: the settings that persist from call to call and the music
// string interpreter. The player itself (note queue, tick) is in music/player.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/run_time_error.h"

namespace tunelo::music {

class Player;

enum class Articulation : std::uint8_t { Legato, Normal, Staccato };
enum class Mode : std::uint8_t { Foreground, Background };

// The five settings that persist from one PlayMusic call to the next.
struct MusicSettings {
  std::uint8_t MusicOctave = 4;
  std::uint8_t MusicLength = 4;
  std::uint8_t MusicTempo = 120;
  Articulation MusicArticulation = Articulation::Normal;
  Mode MusicMode = Mode::Foreground;
};

// Interprets one music string and queues its notes on the player. Throws RunTimeError 5
// ("Illegal function call") on a malformed command: that command has no effect, the
// rest of the text is not read, and what the commands before it did stays done.
// Returns false when the player's wait hook stopped the call (Player::SetWaitHook): the
// rest of the text is not read and the player is stopped; true otherwise.
bool PlayMusic(Player& player, std::string_view text);

// The same, for callers that report where a string went wrong: when it raises a
// run-time error, `column` is set to the 1-based column of the character that the
// interpreter had just read (one past the end of the text when it had met the end).
bool PlayMusic(Player& player, std::string_view text, std::size_t& column);

// A text's first command when it is a tempo command with a tempo in range ("T150", "t 200"):
// the tempo, and the index where the rest of the text begins (what that command read, blanks
// and a ";" after its number included). Nothing for any other text; never raises.
struct LeadingTempo {
  int tempo = 0;
  std::size_t end = 0;
};
std::optional<LeadingTempo> LeadingTempoOf(std::string_view text);

// The language takes nothing after a fifth digit, so a string that plays and ends in a
// five-digit number ("C00004", "T 0 0 2 0 0", "O-65535") stops playing once anything follows
// it. For such a TEXT (one that plays): its end from `from` on is to be replaced by `with`, the
// same number in its shortest form ("C4", "T200", "O1", blanks after it kept), which reads
// the same and takes more music after it. Nothing for any other text: it takes more as it is.
struct OpenEnd {
  std::size_t from = 0;
  std::string with;
};
std::optional<OpenEnd> OpenEndOf(std::string_view text);

// TEXT, a string that plays, with MORE after it, its end rewritten where OpenEndOf says: what
// plays as TEXT and then MORE, and plays whenever MORE plays after TEXT.
std::string JoinMusic(std::string_view text, std::string_view more);

}  // namespace tunelo::music
