#include "keyboard/touch_keys.h"

#include <algorithm>
#include <optional>

namespace tunelo::keyboard {

bool HeldKeys::Arrive(int key, bool by_key, bool marked_repeat, Clock::time_point now) {
  if (by_key && marked_repeat) releases_known_ = true;
  const bool again = held_ == key && typed_ && by_key;
  // Where releases are reported, only a marked repeat is one; elsewhere the held key
  // again is its repeat.
  const bool repeat = again && (releases_known_ ? marked_repeat : true);
  const bool after_pause = now - last_ >= ui::kAutoRepeatGap;
  if (!repeat) {
    held_ = key;
    typed_ = by_key;
    repeated_ = false;
    maybe_struck_.reset();
    gaps_[0] = gaps_[1] = Clock::duration::zero();
  } else if (!releases_known_ && after_pause) {
    // A first repeat after the initial delay, a late one, or a new strike: told later.
    maybe_struck_ = now;
  } else if (maybe_struck_) {
    // A repeat close behind: the arrival after the pause was a repeat too.
    maybe_struck_.reset();
    repeated_ = true;
    gaps_[0] = now - last_;
    gaps_[1] = Clock::duration::zero();
  } else if (!repeated_) {
    repeated_ = true;  // the first interval is the initial delay: no measure of the rate
  } else {
    gaps_[1] = gaps_[0];
    gaps_[0] = now - last_;
  }
  last_ = now;
  return repeat;
}

bool HeldKeys::Release(int key, bool by_key) {
  if (by_key) releases_known_ = true;
  if (held_ != key || typed_ != by_key) return false;
  held_.reset();
  maybe_struck_.reset();
  return true;
}

bool HeldKeys::StruckAgain(Clock::time_point now, std::optional<int> arriving) {
  if (!maybe_struck_ || !held_) return false;
  if (arriving == held_ || (!arriving && now - *maybe_struck_ < kLongestAllowance)) return false;
  // Held anew from the strike: its own initial delay before its repeats.
  last_ = *maybe_struck_;
  maybe_struck_.reset();
  repeated_ = false;
  gaps_[0] = gaps_[1] = Clock::duration::zero();
  return true;
}

HeldKeys::Clock::duration HeldKeys::Allowance() const {
  if (!repeated_) return kFirstRepeatWait;
  const Clock::duration longest = std::max(gaps_[0], gaps_[1]);
  // Before a second repeat no interval is known yet: the longest allowance.
  if (longest == Clock::duration::zero()) return kLongestAllowance;
  return std::clamp<Clock::duration>(2 * longest, kShortestAllowance, kLongestAllowance);
}

bool HeldKeys::RepeatsEnded(Clock::time_point now) {
  // A clicked key is let go by the mouse button, which always says so.
  if (!held_ || !typed_ || releases_known_ || maybe_struck_) return false;
  if (now - last_ < Allowance()) return false;
  held_.reset();
  return true;
}

bool StepRepeats::Drop(int key, bool marked_repeat, bool held, bool sounding,
                       Clock::time_point arrived) {
  const bool repeat =
      marked_repeat || (arrived_ == key && arrived - arrived_at_ < ui::kAutoRepeatGap);
  arrived_ = key;
  arrived_at_ = arrived;
  return played_ == key && (held || (repeat && sounding));
}

}  // namespace tunelo::keyboard
