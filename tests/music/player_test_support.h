#pragma once
// Helpers for the player's tests: a clock in virtual time that records every queue
// entry as it starts, and a fixture that gives each test a freshly started player.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "music/virtual_clock.h"

namespace tunelo::music {

inline void PrintTo(const QueueEntry& e, std::ostream* os) {
  *os << "{" << int{e.kind} << ", " << e.ticks << ", " << e.divisor << "}";
}

inline std::ostream& operator<<(std::ostream& os, Articulation a) {
  return os << (a == Articulation::Legato   ? "legato"
                : a == Articulation::Normal ? "normal"
                                            : "staccato");
}

inline std::ostream& operator<<(std::ostream& os, Mode m) {
  return os << (m == Mode::Foreground ? "foreground" : "background");
}

inline void PrintTo(const MusicSettings& s, std::ostream* os) {
  *os << "{octave " << int{s.MusicOctave} << ", length " << int{s.MusicLength} << ", tempo "
      << int{s.MusicTempo} << ", " << s.MusicArticulation << ", " << s.MusicMode << "}";
}

inline bool operator==(const MusicSettings& a, const MusicSettings& b) {
  return a.MusicOctave == b.MusicOctave && a.MusicLength == b.MusicLength &&
         a.MusicTempo == b.MusicTempo && a.MusicArticulation == b.MusicArticulation &&
         a.MusicMode == b.MusicMode;
}

// Virtual time: each wait runs the player up to its next change. Every entry that
// starts is recorded with the tick it started in (the first tick is tick 1).
class RecordingClock : public ToneOutput, private TickObserver {
 public:
  struct Start {
    QueueEntry entry;
    std::uint64_t tick;
  };
  // The queue as StartPlayer found it.
  struct BeginState {
    std::size_t bytes_in_use;
    std::uint16_t notes_waiting;
    bool gap_pending;
    std::uint64_t tick;
  };

  explicit RecordingClock(Player& player) : player_(player), clock_(player, this) {}

  void Begin() override {
    begins.push_back(
        {player_.QueueBytesInUse(), player_.NotesWaiting(), player_.GapPending(), clock_.Ticks()});
  }
  void Stopped() override { ++stops; }
  void Wait() override {
    ++waits;
    if (on_wait) on_wait();
    Step();
  }

  void Step() { clock_.Wait(); }

  // Starts the player and runs it until the queue has run dry.
  void PlayOut() {
    player_.StartPlayer();
    clock_.RunUntilStopped();
  }

  std::uint64_t Ticks() const { return clock_.Ticks(); }

  std::vector<QueueEntry> Entries() const {
    std::vector<QueueEntry> entries;
    for (const Start& s : starts) entries.push_back(s.entry);
    return entries;
  }

  int waits = 0;
  int stops = 0;  // Stopped() calls
  std::vector<Start> starts;
  std::vector<BeginState> begins;
  std::function<void()> on_wait;

 private:
  void EntryStarted(std::uint64_t tick, const QueueEntry& entry) override {
    starts.push_back({entry, tick + 1});
  }

  Player& player_;
  VirtualClock clock_;
};

// A new player driven by a recording clock, for a test or for one case of a table.
struct RecordedPlayer {
  // Plays the text as one call, then lets the queue run dry; all entries since the start.
  std::vector<QueueEntry> Entries(std::string_view text) {
    PlayMusic(player, text);
    clock.PlayOut();
    return clock.Entries();
  }

  Player player;
  RecordingClock clock{player};
  ScopedToneOutput attached{player, clock};
};

class PlayerTest : public ::testing::Test {
 protected:
  std::vector<QueueEntry> Entries(std::string_view text) { return rig_.Entries(text); }

  RecordedPlayer rig_;
  Player& player_ = rig_.player;
  RecordingClock& clock_ = rig_.clock;
};

}  // namespace tunelo::music
