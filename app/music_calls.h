#pragma once
// The PlayMusic calls of one tunelo-play run: the MUSIC arguments, or else the lines of
// standard input, read one at a time as they are played.

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "music/player.h"

namespace tunelo::app {

struct MusicCall {
  std::string text;
  std::string place;  // "argument 2", "line 7": where the text came from
};

class MusicCalls {
 public:
  // With no arguments the calls are the lines of `in`.
  MusicCalls(const std::vector<std::string>& arguments, std::istream& in)
      : arguments_(arguments), in_(in) {}
  std::optional<MusicCall> Next();

 private:
  const std::vector<std::string>& arguments_;
  std::istream& in_;
  std::size_t count_ = 0;
};

// Plays every call in turn on the player. Returns nothing when all played, otherwise the error line
// for standard error, such as "tunelo-play: Illegal function call (argument 1,
// column 2)"; the calls after the failing one are not read.
std::optional<std::string> PlayCalls(music::Player& player, MusicCalls& calls);

inline constexpr int kMusicErrorStatus = 255;

}  // namespace tunelo::app
