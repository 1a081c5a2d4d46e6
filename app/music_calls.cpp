#include "app/music_calls.h"

#include "music/music.h"

namespace tunelo::app {

std::optional<MusicCall> MusicCalls::Next() {
  if (!arguments_.empty()) {
    if (count_ == arguments_.size()) return std::nullopt;
    ++count_;
    return MusicCall{arguments_[count_ - 1], "argument " + std::to_string(count_)};
  }
  MusicCall call;
  if (!std::getline(in_, call.text)) return std::nullopt;
  if (!call.text.empty() && call.text.back() == '\r') call.text.pop_back();
  call.place = "line " + std::to_string(++count_);
  return call;
}

std::optional<std::string> PlayCalls(music::Player& player, MusicCalls& calls) {
  while (std::optional<MusicCall> call = calls.Next()) {
    std::size_t column = 0;
    try {
      music::PlayMusic(player, call->text, column);
    } catch (const RunTimeError& error) {
      return "tunelo-play: " + std::string(error.what()) + " (" + call->place + ", column " +
             std::to_string(column) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace tunelo::app
