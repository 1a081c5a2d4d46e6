/*
 * Hands out music calls one at a time and plays them until one fails. Next takes them from the
 * arguments or, when there are none, from ReadLine, which cuts lines out of a buffer that ReadMore
 * refills. The indices keep start_ <= scanned_ <= size_ <= capacity_. A call's text must be used
 * before the next one is asked for, since ReadMore may move the bytes under it.
 */
#include "app/music_calls.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/output_file.h"
#include "music/music.h"

namespace tunelo::app {

namespace {
constexpr std::size_t kReadBlock = 1 << 16;
}

std::optional<std::string_view> MusicCalls::ReadLine() {
  for (;;) {
    const char* data = buffer_.get();
    if (scanned_ < size_) {
      if (const void* found = std::memchr(data + scanned_, '\n', size_ - scanned_)) {
        const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const std::string_view line(data + start_, newline - start_);
        start_ = scanned_ = newline + 1;
        return line;
      }
      // The next search begins at the new bytes. With "ab\ncd" held, "ab" goes out and start_ is
      // 3; "cd" has no newline, so scanned_ becomes 5, and ReadMore takes 3 off both.
      scanned_ = size_;
    }
    if (end_) {
      // Input that is empty or ends in a newline gives no extra empty line.
      if (start_ == size_) return std::nullopt;
      const std::string_view line(data + start_, size_ - start_);  // a last line without a newline
      start_ = size_;
      return line;
    }
    ReadMore();
  }
}

// Reads the next block after what is held. The lines already handed out are dropped
// first: only the unfinished line moves to the front, less than a block at a time.
void MusicCalls::ReadMore() {
  if (start_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + start_, size_ - start_);
    size_ -= start_;
    scanned_ -= start_;
    start_ = 0;
  }
  if (capacity_ - size_ < kReadBlock) {
    const std::size_t capacity = std::max(2 * capacity_, size_ + kReadBlock);
    void* grown = std::realloc(buffer_.get(), capacity);
    if (grown == nullptr) throw std::bad_alloc();
    // realloc has already freed the old block, so the pointer is let go without a second free. Had
    // it failed, buffer_ would still own the old block.
    static_cast<void>(buffer_.release());
    buffer_.reset(static_cast<char*>(grown));
    capacity_ = capacity;
  }
  ssize_t n;
  do {
    n = ::read(in_, buffer_.get() + size_, kReadBlock);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw FileAccessError(name_, errno);
  size_ += static_cast<std::size_t>(n);
  end_ = n == 0;
}

std::optional<MusicCall> MusicCalls::Next() {
  if (!arguments_.empty()) {
    if (count_ == arguments_.size()) return std::nullopt;
    ++count_;
    return MusicCall{arguments_[count_ - 1], "argument " + std::to_string(count_)};
  }
  std::optional<std::string_view> line = ReadLine();
  if (!line) return std::nullopt;
  if (line->ends_with('\r')) line->remove_suffix(1);
  return MusicCall{*line, "line " + std::to_string(++count_)};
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
      // This handler must stay first: handlers are tried in order, and the next one turns what it
      // catches into a music error line.
      throw;  // a file the music was going to, not the music
    } catch (const RunTimeError& error) {
      return "tunelo-play: " + std::string(error.what()) + " (" + call->place + ", column " +
             std::to_string(column) + ")";
    }
  }
}

}  // namespace tunelo::app
