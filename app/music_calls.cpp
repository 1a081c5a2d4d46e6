#include "app/music_calls.h"

#include <unistd.h>

#include <cerrno>

#include "common/output_file.h"
#include "music/music.h"

namespace tunelo::app {

namespace {
constexpr std::size_t kReadBlock = 1 << 16;
}

bool MusicCalls::ReadLine(std::string& line) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', start_);
    if (newline != std::string::npos) {
      line.assign(buffer_, start_, newline - start_);
      start_ = newline + 1;
      return true;
    }
    if (end_) {
      if (start_ == buffer_.size()) return false;
      line.assign(buffer_, start_);  // a last line without a newline
      start_ = buffer_.size();
      return true;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kReadBlock);
    ssize_t n;
    do {
      n = ::read(in_, buffer_.data() + old, kReadBlock);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw FileAccessError(name_, errno);
    buffer_.resize(old + static_cast<std::size_t>(n));
    end_ = n == 0;
  }
}

std::optional<MusicCall> MusicCalls::Next() {
  if (!arguments_.empty()) {
    if (count_ == arguments_.size()) return std::nullopt;
    ++count_;
    return MusicCall{arguments_[count_ - 1], "argument " + std::to_string(count_)};
  }
  MusicCall call;
  if (!ReadLine(call.text)) return std::nullopt;
  if (!call.text.empty() && call.text.back() == '\r') call.text.pop_back();
  call.place = "line " + std::to_string(++count_);
  return call;
}

std::optional<std::string> PlayCalls(music::Player& player, MusicCalls& calls,
                                     const std::function<void()>& before_next) {
  for (;;) {
    if (before_next) before_next();
    const std::optional<MusicCall> call = calls.Next();
    if (!call) return std::nullopt;
    std::size_t column = 0;
    try {
      music::PlayMusic(player, call->text, column);
    } catch (const OutputFileError&) {
      throw;  // a file the music was going to, not the music
    } catch (const RunTimeError& error) {
      return "tunelo-play: " + std::string(error.what()) + " (" + call->place + ", column " +
             std::to_string(column) + ")";
    }
  }
}

}  // namespace tunelo::app
