#pragma once
// The PlayMusic calls of one tunelo-play run: the MUSIC arguments, or else the lines of
// standard input, read one at a time as they are played.

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "music/player.h"

namespace tunelo::app {

struct MusicCall {
  std::string_view text;  // valid until the next call is read
  std::string place;      // "argument 2", "line 7": where the text came from
};

class MusicCalls {
 public:
  // With no arguments the calls are the lines of the file descriptor `in`, named `name`
  // in errors. A read error (a folder, a closed descriptor) throws OutputFileError with
  // that name: run-time error 75, an input error rather than a music error.
  MusicCalls(const std::vector<std::string>& arguments, int in, std::string name = "standard input")
      : arguments_(arguments), in_(in), name_(std::move(name)) {}
  std::optional<MusicCall> Next();

 private:
  std::optional<std::string_view> ReadLine();
  void ReadMore();
  const std::vector<std::string>& arguments_;
  int in_;
  std::string name_;
  // What has been read: lines are handed out as views into it, so a line of any length
  // is never copied. It grows by realloc, which moves a large block by remapping its
  // pages, so a long line is held once, not twice while it grows.
  std::unique_ptr<char, decltype(&std::free)> buffer_{nullptr, &std::free};
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;     // bytes read into buffer_
  std::size_t start_ = 0;    // where the next line begins
  std::size_t scanned_ = 0;  // no newline from start_ up to here
  bool end_ = false;         // the input has ended
  std::size_t count_ = 0;
};

// Plays every call in turn on the player. Returns nothing when all played, otherwise the error line
// for standard error, such as "tunelo-play: Illegal function call (argument 1,
// column 2)"; the calls after the failing one are not read. `before_next` runs before each
// call is read (to flush what the calls so far printed before waiting for input). A file
// or stream error (OutputFileError) is not a music error: it goes to the caller as it is.
std::optional<std::string> PlayCalls(music::Player& player, MusicCalls& calls,
                                     const std::function<void()>& before_next = {});

inline constexpr int kIoErrorStatus = 1;
inline constexpr int kUsageStatus = 2;
inline constexpr int kMusicErrorStatus = 255;

}  // namespace tunelo::app
