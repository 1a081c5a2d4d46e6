#pragma once
// tunelo-play --events: the player runs in virtual time and every queue entry is
// printed as it starts, which is queue order.

#include <ostream>

#include "app/music_calls.h"
#include "music/player.h"

namespace tunelo::app {

class EventPrinter : public music::ToneOutput {
 public:
  EventPrinter(music::Player& player, std::ostream& out) : player_(player), out_(out) {}
  void Wait() override { Step(); }
  // Starts the player and runs it until the queue has run dry.
  void PlayOut();

 private:
  void Step();
  music::Player& player_;
  std::ostream& out_;
};

// Plays the calls and prints their entries to `out`; the entries queued before an
// error are printed before the error goes to `err`. Returns the exit status.
int RunEvents(music::Player& player, MusicCalls& calls, std::ostream& out, std::ostream& err);

}  // namespace tunelo::app
