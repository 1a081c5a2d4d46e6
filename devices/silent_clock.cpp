// The silent clock: a thread that runs the player tick in real time. It sleeps until each
// tick is due (deadlines counted from the start of a run, so late wake-ups do not add up)
// and sleeps without a deadline between runs.

#include "devices/silent_clock.h"

#include <utility>

namespace tunelo::devices {

namespace {

using music::kClocksPerTick;
using music::kTimerClockHz;
using std::chrono::steady_clock;

// Time from the start of a run to the end of its n-th tick, without overflow.
steady_clock::duration TicksToTime(std::uint64_t n) {
  const std::uint64_t clocks = n * kClocksPerTick;
  const std::uint64_t ns = clocks / kTimerClockHz * 1'000'000'000 +
                           clocks % kTimerClockHz * 1'000'000'000 / kTimerClockHz;
  return std::chrono::duration_cast<steady_clock::duration>(std::chrono::nanoseconds(ns));
}

}  // namespace

SilentClock::SilentClock(music::Player& player, TickCallback after_tick)
    : player_(player), after_tick_(std::move(after_tick)), thread_([this] { Run(); }) {}

SilentClock::~SilentClock() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SilentClock::Begin() {
  BeginLate(0);
}

void SilentClock::BeginLate(unsigned owed) {
  {
    std::lock_guard lock(mutex_);
    begun_ = true;
    owed_ = owed;
  }
  changed_.notify_all();
}

void SilentClock::BeginLate(std::chrono::nanoseconds missed) {
  const std::uint64_t ns = missed.count() <= 0 ? 0 : static_cast<std::uint64_t>(missed.count());
  BeginLate(static_cast<unsigned>(ns * kTimerClockHz / kClocksPerTick / 1'000'000'000u));
}

void SilentClock::Halt() {
  std::unique_lock lock(mutex_);
  begun_ = false;
  halt_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !running_; });
  halt_ = false;
}

void SilentClock::Wait() {
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = ticks_;
  changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return ticks_ != seen; });
}

void SilentClock::WaitUntilSilent() {
  while (player_.PlayerRunning()) Wait();
}

void SilentClock::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    changed_.wait(lock, [&] { return stop_ || begun_; });
    if (stop_) break;
    begun_ = false;
    running_ = true;
    for (; owed_ > 0; --owed_) {
      const music::TickResult result = player_.Tick();
      if (after_tick_) after_tick_(result);
      if (!result.on) owed_ = 1;
      ++ticks_;
    }
    const steady_clock::time_point start = steady_clock::now();
    for (std::uint64_t n = 1;; ++n) {
      if (changed_.wait_until(lock, start + TicksToTime(n), [&] { return stop_ || halt_; })) {
        break;
      }
      lock.unlock();
      const music::TickResult result = player_.Tick();
      if (after_tick_) after_tick_(result);
      lock.lock();
      ++ticks_;
      changed_.notify_all();
      if (!result.on) break;  // the player has stopped: idle until the next Begin
    }
    running_ = false;
    changed_.notify_all();
  }
}

std::unique_ptr<RealTimeOutput> OpenSilentClock(music::Player& player) {
  return std::make_unique<SilentClock>(player);
}

}  // namespace tunelo::devices
