#pragma once
// Which typed key is held and which of its arrivals are the terminal's auto-repeats: the
// clock-free logic behind touch mode (a note sounds while its key is held) and behind
// step mode's dropped repeats. Keys are numbered by the caller (the piano key's index).
//
// Terminals that speak the kitty keyboard protocol mark repeats and report releases.
// Elsewhere a held key comes as the same key again and again: after the initial delay
// (250-660 ms on the terminals and desktops in use) every 25-50 ms, and a release is
// only the end of those repeats. So, until a key's first repeat, it counts as held for
// kFirstRepeatWait (a little longer than the longest usual initial delay); after that it
// counts as released once no repeat has come for twice the longest of its last two
// repeat intervals, within kShortestAllowance and kLongestAllowance: with repeats 33 ms
// apart the note stops 66 ms after the last one, and a repeat late by up to an interval
// (a loaded machine, a multiplexer) does not cut the note; the longest of two intervals,
// so that a late repeat and one close behind it do not shrink the allowance.
//
// The held key again after a pause of ui::kAutoRepeatGap or more may be its first repeat
// (after the initial delay) or the key struck anew: it sounds on for now, and once no
// repeat has followed within kLongestAllowance (or another key came) it is told a new
// strike, which sounds anew and is recorded.

#include <chrono>
#include <optional>

#include "ui/terminal.h"

namespace tunelo::keyboard {

class HeldKeys {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstRepeatWait{700};
  static constexpr std::chrono::milliseconds kShortestAllowance{50};
  static constexpr std::chrono::milliseconds kLongestAllowance{100};

  // A key arrived: typed (by_key) or clicked, marked a repeat by the terminal or not.
  // Returns true when it is an auto-repeat of the key held (its note sounds on), false
  // for a new key (its note starts). A reported release or a repeat mark shows that the
  // terminal reports releases: from then on only a reported release ends a key.
  bool Arrive(int key, bool by_key, bool marked_repeat, Clock::time_point now);
  // A release reported for the key (a terminal's, or the mouse button's): true when it
  // was the key held, which is then let go.
  bool Release(int key, bool by_key);
  // Where the terminal reports no releases: true when the held key's repeats have
  // stopped by now; it is then let go.
  bool RepeatsEnded(Clock::time_point now);
  // Where the terminal reports no releases: true when the held key's last arrival, taken
  // for a repeat after a pause, has turned out to be the key struck anew: no repeat
  // followed it by now, or another key (`arriving`, typed) comes. The key then counts as
  // held from that strike.
  bool StruckAgain(Clock::time_point now, std::optional<int> arriving = std::nullopt);
  // The terminal said it reports releases (before any came).
  void ReleasesReported() { releases_known_ = true; }
  // The key held, if any.
  std::optional<int> Held() const { return held_; }
  void Forget() {
    held_.reset();
    maybe_struck_.reset();
  }

 private:
  Clock::duration Allowance() const;

  std::optional<int> held_;
  bool typed_ = false;           // the held key was typed, not clicked
  bool releases_known_ = false;  // the terminal reports releases
  bool repeated_ = false;        // the held key's first repeat has come
  Clock::time_point last_{};     // the held key's last arrival
  Clock::duration gaps_[2]{};    // its last two repeat intervals
  // The held key's arrival after a pause, a repeat or a new strike, until it is told.
  std::optional<Clock::time_point> maybe_struck_;
};

// Step mode's repeats: an auto-repeat of a key whose own note is still queued or
// sounding is dropped. A repeat is one the terminal marks so, or, where it marks none,
// the same key again within ui::kAutoRepeatGap of its last arrival: a hand that strikes
// the same key twice takes longer, and its second note follows the first as every typed
// note does. Repeats that came while the program was busy playing the key's note come
// as one arrival, held; it is dropped too, so a held key stops within a note of its
// release.
class StepRepeats {
 public:
  using Clock = std::chrono::steady_clock;

  // A typed key arrived at `arrived`; held: its repeats came while it waited to be
  // handled; sounding: the note of the key played last is still queued or sounding.
  // True: drop it.
  bool Drop(int key, bool marked_repeat, bool held, bool sounding, Clock::time_point arrived);
  // A key's note was played (typed or clicked).
  void Played(int key) { played_ = key; }

 private:
  std::optional<int> played_;
  std::optional<int> arrived_;
  Clock::time_point arrived_at_{};
};

}  // namespace tunelo::keyboard
