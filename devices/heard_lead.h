#pragma once
// What a real-time output holds rendered ahead of the ear, told to the player as ticks
// (music::ToneOutput::TicksAhead): the output notes, where it renders, when what it has
// rendered so far will all have been heard; any thread reads the lead left at a time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "music/note_timing.h"

namespace tunelo::devices {

class HeardLead {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Just rendered: `playing` samples at `rate` lie between the ear and the next sample to
  // be rendered, and are heard as time passes; `held` more stay ahead until the next
  // render (a file written in blocks keeps the last part of a block back).
  void Rendered(std::uint64_t playing, std::uint64_t held, unsigned rate, Time now) {
    if (rate == 0) return;
    const auto ahead = std::chrono::nanoseconds(playing * 1'000'000'000ull / rate);
    heard_at_.store(Nanoseconds(now + ahead), std::memory_order_relaxed);
    held_ticks_.store(TicksOf(static_cast<double>(held) / rate), std::memory_order_relaxed);
  }
  // Nothing rendered is waiting to be heard (the output dropped it).
  void Clear() {
    heard_at_.store(0, std::memory_order_relaxed);
    held_ticks_.store(0, std::memory_order_relaxed);
  }

  // The player ticks rendered and not yet heard at `now`.
  std::uint32_t TicksAhead(Time now) const {
    const std::int64_t left = heard_at_.load(std::memory_order_relaxed) - Nanoseconds(now);
    const std::uint32_t held = held_ticks_.load(std::memory_order_relaxed);
    return left <= 0 ? held : held + TicksOf(static_cast<double>(left) * 1e-9);
  }

 private:
  static std::uint32_t TicksOf(double seconds) {
    const double ticks = seconds * music::kTimerClockHz / music::kClocksPerTick;
    return static_cast<std::uint32_t>(std::min(ticks, 1e6));
  }
  static std::int64_t Nanoseconds(Time time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  }
  std::atomic<std::int64_t> heard_at_{0};  // since the clock's epoch; 0: none
  std::atomic<std::uint32_t> held_ticks_{0};
};

}  // namespace tunelo::devices
