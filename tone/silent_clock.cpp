// The silent clock: a thread that runs the player tick in real time when there is no
// sound device. It sleeps until each tick is due (deadlines counted from the start, so
// late wake-ups do not add up) and sleeps without a deadline while the player is off.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tone/tone_output.h"

namespace tunelo::tone {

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

class SilentClock : public RealTimeOutput {
 public:
  explicit SilentClock(music::Player& player) : player_(player), thread_([this] { Run(); }) {}
  ~SilentClock() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  bool Audible() const override { return false; }
  unsigned Rate() const override { return 0; }

  void Begin() override {
    // StartPlayer has set PlayerRunning; taking the lock orders that before the thread's
    // check, so the wake-up cannot be lost.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  void Wait() override {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = ticks_;
    changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return ticks_ != seen; });
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      changed_.wait(lock, [&] { return stop_ || player_.PlayerRunning(); });
      const steady_clock::time_point start = steady_clock::now();
      for (std::uint64_t n = 1; !stop_; ++n) {
        if (changed_.wait_until(lock, start + TicksToTime(n), [&] { return stop_; })) break;
        lock.unlock();
        const music::TickResult result = player_.Tick();
        lock.lock();
        ++ticks_;
        changed_.notify_all();
        if (!result.on) break;  // the player has stopped: idle until the next Begin
      }
    }
  }

  music::Player& player_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::uint64_t ticks_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenSilentClock(music::Player& player) {
  return std::make_unique<SilentClock>(player);
}

}  // namespace tunelo::tone
