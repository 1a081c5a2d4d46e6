#pragma once
// tunelo-play --events: the player runs in virtual time and every queue entry is
// printed as it starts, which is queue order.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "app/music_calls.h"
#include "music/player.h"
#include "music/virtual_clock.h"

namespace tunelo::app {

// Text for a file descriptor (standard output), gathered and written in blocks. A failed
// write throws OutputFileError with the stream's name, so that the program stops at the
// first one instead of printing into nowhere.
class DescriptorWriter {
 public:
  DescriptorWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  void Write(std::string_view text);
  void Flush();

 private:
  int fd_;
  std::string name_;
  std::string buffer_;
};

// Prints each entry as it starts, as "KIND TICKS DIVISOR", into the writer's block.
class EventPrinter : public music::ToneOutput, private music::TickObserver {
 public:
  EventPrinter(music::Player& player, DescriptorWriter& out)
      : player_(player), out_(out), clock_(player, this) {}
  void Wait() override { clock_.Wait(); }
  // Starts the player and runs it until the queue has run dry.
  void PlayOut();

 private:
  void EntryStarted(std::uint64_t tick, const music::QueueEntry& entry) override;

  music::Player& player_;
  DescriptorWriter& out_;
  music::VirtualClock clock_;
};

// Plays the calls and prints their entries to `out`, flushed before each call is read; the
// entries queued before an error are printed before the error goes to `err`. Returns the
// exit status; a write error throws OutputFileError.
int RunEvents(music::Player& player, MusicCalls& calls, DescriptorWriter& out, std::ostream& err);

}  // namespace tunelo::app
